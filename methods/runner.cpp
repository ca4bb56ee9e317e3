#include "methods/runner.h"

namespace dd {

void RunBody(const ItemCall& call, const MethodDef& def, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort) {
    if (def.body) def.body(call, name, obj, in_abort);
}

}  // namespace dd
