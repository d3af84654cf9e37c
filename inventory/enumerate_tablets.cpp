/*
 * Describes each tablet in the collection, then the default one, and picks a tablet along the way.
 * An index at or above the count becomes -1 before the loop, which then meets either a usable
 * index or a negative one.
 */
#include "inventory/enumerate_tablets.h"

#include <iostream>

#include "inventory/describe_tablet.h"

using Halvorn::Win32::check_hresult;
using Halvorn::Win32::com_ptr;
using Halvorn::Win32::create_instance;

com_ptr<IInkTablet> EnumerateTablets(LONG index)
{
    std::cout << "CLSID_InkTablets:" << std::endl;
    com_ptr<IInkTablets> tablets = create_instance<IInkTablets>(CLSID_InkTablets, nullptr, CLSCTX_ALL);

    LONG count = 0;
    check_hresult(tablets->get_Count(&count));
    std::cout << "Count=" << count << std::endl;

    com_ptr<IInkTablet> chosen;
    if (index >= count) {
        index = -1;
        std::cout << "** command line index override out of range, ignoring **" << std::endl;
    }

    for (LONG i = 0; i < count; ++i) {
        std::cout << "Item(" << i << "):" << std::endl;
        com_ptr<IInkTablet> item;
        check_hresult(tablets->Item(i, item.put()));
        const bool is_pen = DescribeTablet(item);
        if (index == -1) {
            // A later pen replaces an earlier one: with pen, touch, pen, item 2 is kept.
            if (is_pen)
                chosen = item;
        } else if (index == i) {
            std::cout << "** command line index override - using this device **" << std::endl;
            chosen = item;
        }
    }

    std::cout << "DefaultTablet:" << std::endl;
    {
        com_ptr<IInkTablet> default_tablet;
        check_hresult(tablets->get_DefaultTablet(default_tablet.put()));
        // The returned pen flag is dropped, since the default tablet is reported without affecting
        // the choice.
        DescribeTablet(default_tablet);
    }

    com_ptr<IInkTablet> result(std::move(chosen));
    return result;
}
