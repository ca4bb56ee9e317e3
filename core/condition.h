#pragma once
// Conditions over current values, written as readable text in the catalogues:
//
//   volume_measurement in {1, 3}
//   (assign_fout != 0 or hardware_revision = 8) and operation_mode = 0
//   code_entry = ACCESS_CODE
//   _option_err_common            (truth: the value is not 0)
//
// Leaves compare one variable's current value with an integer constant (=, !=, <, >)
// or test its truth; "in {a, b}" stands for "= a or = b"; "and" binds tighter than
// "or"; parentheses group. ACCESS_CODE is the service access code.
//
// Evaluation reads every leaf strictly left to right, each with its own lookup (a new
// reference, Kernel.Variable, Value), and never short-cuts: every comparison is made
// even when the result is already decided.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/item_call.h"

#ifndef DD_SERVICE_ACCESS_CODE
#define DD_SERVICE_ACCESS_CODE 7391
#endif

namespace dd {

// The service access code that unlocks service functions; the device compares the same
// value, so it comes from the build setting DD_SERVICE_ACCESS_CODE (default 7391).
inline constexpr std::int32_t kServiceAccessCode = DD_SERVICE_ACCESS_CODE;

// Evaluates the condition against the kernel's current values.
bool Evaluate(const ItemCall& ctx, std::string_view condition);

// Static view of a condition, for checks of the catalogues: whether it parses, and the
// variables it reads, one entry per lookup, in evaluation order.
struct ConditionInfo {
    bool ok = false;
    std::string error;
    std::vector<std::string> lookups;
};
ConditionInfo Inspect(std::string_view condition);

// Numeric comparison used by conditions; a value that is no number fails with
// "Type mismatch".
bool Compare(const Variant& value, char op, std::int64_t constant);

}  // namespace dd
