// The methods, in registration and dispatch order.
#include "methods/methods.h"

namespace dd {
namespace {
constexpr MethodDef kTable[] = {
    {"loop_test"},
    {"dac_trim"},
    {"leave_fixed_current_mode"},
    {"return_to_normal"},
    {"warning_message"},
    {"set_local_code"},
    {"unlock_prevent_reset"},
    {"unlock_prevent_tot"},
    {"set_option_nobatch"},
    {"set_option_nodenscon"},
    {"set_option_notestpoint"},
    {"set_option_novol"},
    {"set_option_nostdvol"},
    {"set_option_nosolid"},
    {"set_option_notot1"},
    {"set_option_notot2"},
    {"set_option_iout1_used"},
    {"set_option_iout2_used"},
    {"set_option_err_common"},
    {"set_option_err_parameter"},
    {"set_option_err_totalizer"},
    {"reset_option_err"},
    {"__DDC__ResetCCFMethod"},
    {"header_status_update"},
};
}  // namespace

std::span<const MethodDef> MethodTable() { return kTable; }

}  // namespace dd
