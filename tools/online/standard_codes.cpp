// The standard response codes, each named once.
#include "tools/online/standard_codes.h"

#include <array>

namespace ddonline {

namespace {
// type: 0 success, 1 and 2 warnings, 3 to 6 errors (as the description's codes).
const std::array<ResponseCodeInfo, 14> kStandard = {{
    {0, 0, "Success"},
    {2, 3, "Invalid selection"},
    {3, 3, "Passed parameter too large"},
    {4, 3, "Passed parameter too small"},
    {5, 3, "Too few data bytes received"},
    {6, 3, "Device-specific command error"},
    {7, 3, "In write protect mode"},
    {16, 3, "Access restricted"},
    {32, 3, "Busy"},
    {33, 3, "Delayed response initiated"},
    {34, 3, "Delayed response running"},
    {35, 3, "Delayed response dead"},
    {36, 3, "Delayed response conflict"},
    {64, 3, "Command not implemented"},
}};
}  // namespace

const ResponseCodeInfo* StandardCode(int code) {
    for (const auto& c : kStandard) {
        if (c.value == code) return &c;
    }
    return nullptr;
}

}  // namespace ddonline
