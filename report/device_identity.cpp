#include "report/device_identity.h"

#include "tabletpc/tablet_identity.h"
#include "win32/holders.h"

namespace report {

namespace {

std::optional<std::string> text_of(const char* text)
{
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

std::optional<device_identity> IdentityOf(IInkTablet* tablet)
{
    Halvorn::Win32::com_ptr<ITabletIdentity> source;
    TABLET_IDENTITY facts{};
    if (tablet == nullptr ||
        FAILED(tablet->QueryInterface(IID_ITabletIdentity, source.put_void())) ||
        !source || FAILED(source->GetIdentity(&facts)))
        return std::nullopt;
    device_identity identity;
    identity.name = facts.name != nullptr ? facts.name : "";
    identity.node = facts.node != nullptr ? facts.node : "";
    identity.bus = facts.bus;
    identity.vendor = facts.vendor;
    identity.product = facts.product;
    identity.version = facts.version;
    identity.phys = text_of(facts.phys);
    identity.uniq = text_of(facts.uniq);
    identity.driver = text_of(facts.driver);
    for (const char* const* p = facts.udevProperties; p != nullptr && p[0] != nullptr && p[1] != nullptr; p += 2)
        identity.udev.emplace_back(p[0], p[1]);
    return identity;
}

}  // namespace report
