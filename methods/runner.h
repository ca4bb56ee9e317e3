#pragma once
// The method-body dispatch behind ExecuteMethodBody; bodies use it too, to run their
// abort methods.
#include "methods/methods.h"

namespace dd {

// Runs the body of `def` with the arguments of ExecuteMethodBody: body entry (locals,
// method context), then the body's steps. A body that ends through its abort methods
// returns normally; a failing host call fails the run.
void RunBody(const ItemCall& call, const MethodDef& def, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort);

}  // namespace dd
