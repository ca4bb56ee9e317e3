#include "methods/runner.h"

#include "methods/body.h"

namespace dd {

void RunBody(const ItemCall& call, const MethodDef& def, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort) {
    if (!def.body) return;
    methods::Body body(call, name, obj, in_abort, def.locals);
    try {
        def.body(body);
    } catch (const methods::Body::Ended&) {
        // The abort check fired and the abort methods ran: the body is over.
    }
}

}  // namespace dd
