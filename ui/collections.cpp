// The collections, in registration and dispatch order.
#include "provider/tables.h"

namespace dd {
namespace {
constexpr ItemDef<IDDCollection> kTable[] = {
    {"mass_flow_stream"},
    {"volume_flow_stream"},
    {"std_volume_flow_stream"},
    {"target_flow_stream"},
    {"carrier_flow_stream"},
    {"density_stream"},
    {"calc_density_stream"},
    {"temperature_stream"},
    {"testpoint_stream"},
    {"DTMData"},
};
}  // namespace

std::span<const ItemDef<IDDCollection>> CollectionTable() { return kTable; }

}  // namespace dd
