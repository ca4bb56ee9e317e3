#pragma once
// The execution entry of method bodies: ExecuteMethodBody hands the found entry here.
#include "methods/methods.h"

namespace dd {

// Runs the body of `def` with the arguments of ExecuteMethodBody; a method without a
// body does nothing.
void RunBody(const ItemCall& call, const MethodDef& def, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort);

}  // namespace dd
