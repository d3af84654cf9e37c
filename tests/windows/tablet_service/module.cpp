// The stand-in Tablet PC service as an in-process COM server: the tests
// register this DLL for CLSID_InkTablets and CLSID_RealTimeStylus in their
// Wine prefix, where the system has neither.
#include "ink_tablets.h"
#include "real_time_stylus.h"

namespace {

using factory_function = HRESULT (*)(REFIID riid, void** object);

class class_factory : public winapi_linux::com::com_object<IClassFactory> {
public:
    explicit class_factory(factory_function create) : m_create(create) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        return outer != nullptr ? CLASS_E_NOAGGREGATION : m_create(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    factory_function m_create;
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    factory_function create = nullptr;
    if (IsEqualGUID(clsid, CLSID_InkTablets))
        create = create_ink_tablets;
    else if (IsEqualGUID(clsid, CLSID_RealTimeStylus))
        create = create_real_time_stylus;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new class_factory(create);
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

// Objects may be alive on the stylus thread: the DLL stays for the process.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
