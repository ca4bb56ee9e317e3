// The collections, in registration and dispatch order, and how each fills its host
// object: the label, then a new member list with one member per entry.
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "ui/collections.h"

namespace dd {
namespace {

// One collection member: the member name, the variable it references, and the description and help
// texts. The views point at constexpr literals, so they stay valid for the program's lifetime.
struct MemberDef {
    std::string_view name;
    std::string_view variable;
    std::string_view description;
    std::string_view help;
};

// Builds and fills one member, then reads the collection's current member list and appends to it.
// The list is fetched again for each member, so the member lands in whatever list FillCollection
// last installed. Each Check carries the property name, which identifies the step whose HRESULT
// failed.
void AddMember(IDDCollection* obj, const MemberDef& m) {
    auto member = New<IDDMember>(CLSID_DDMember);
    Check(member->put_Name(Bstr(m.name).get()), "Member.Name");
    // Every collection member references an item of the variable kind.
    auto ref = NewRef(m.variable, kKindVariable);
    Check(member->putref_Reference(ref.Get()), "Member.Reference");
    Check(member->put_Description(Bstr(m.description).get()), "Member.Description");
    Check(member->put_Help(Bstr(m.help).get()), "Member.Help");
    ComPtr<IDDMemberList> list;
    Check(obj->get_Members(list.Put()), "Collection.Members");
    Check(Used(list, "member list")->Add(member.Get()), "MemberList.Add");
}

// Installs a new member list before adding members, so filling the same object again replaces the
// earlier members instead of appending to them. The label is written only when one is given;
// DTMData passes none and leaves the label untouched.
void FillCollection(IDDCollection* obj, std::optional<std::string_view> label, std::span<const MemberDef> members) {
    // Checks the object for null before any property is touched.
    if (!obj) plat::NotSet("collection object");
    if (label) Check(obj->put_Label(Bstr(*label).get()), "Collection.Label");
    auto list = New<IDDMemberList>(CLSID_DDMemberList);
    Check(obj->putref_Members(list.Get()), "Collection.Members");
    for (const auto& m : members) AddMember(obj, m);
}

// ---------------------------------------------------------------------------------------
// The stream collections: one per measured quantity, all with the same four members.
// ANALOG_VALUE is always the first current output, PERCENT_RANGE always its percentage.

constexpr std::string_view kAnalogValueVariable = "actual_current_1";
constexpr std::string_view kPercentRangeVariable = "flow_percent_range";

// These four text pairs are shared by every stream row. Only the units and value variables differ
// from one stream to the next.
constexpr std::string_view kDigitalUnitsDescription = "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni";
constexpr std::string_view kDigitalUnitsHelp =
    "Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, Minimum "
    "Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit.|fr|Unité de variable "
    "d'instrument- Unité physique à afficher avec la représentation numérique, l'étendue de mesure réglée minimum, "
    "la valeur haute d'échelle, la valeur basse d'échelle, le maxi de gamme et le mini de gamme.|de|Einheit "
    "Variable Feldgerät- Physikal.Einheit angezeigt mit dem digitalen Wert für min.Meßspanne, Meßende, "
    "Meßanfang, untere Meßbereichsgrenze und obere Meßbereichsgrenze.|kt|fwi-rudodebaisu bariaburu tanni - "
    "tanniha dezitaruti, saisyousupann, .b.Upper .e.rennziti, .b.Lower .e.rennziti, .b.Lower "
    ".e.sennsa-rimiltuto, .b.Upper .e.sennsa-rimiltutono hyouzini siyousaremasu.";

// An empty description is still written, as an empty string, rather than left unset.
constexpr std::string_view kDigitalValueDescription = "";
constexpr std::string_view kDigitalValueHelp =
    "Field Device Variable Value- Digital value that changes magnitude with respect to time with no user "
    "intervention.|fr|Valeur de variable d'instrument- Valeur numérique qui varie dans le temps sans "
    "l'intervention de l'utilisateur.|de|Wert Variable Feldgerät- digitaler Wert, der sich ohne Zutun des "
    "Anwenders zeitweise verändert.|kt|fwi-rudodebaisu bariaburu - dezitarutiha zikannni ookikukannkeisi "
    "yu-za-no kannsyouniha eikyousaremasenn.";

constexpr std::string_view kAnalogValueDescription = "AO|fr|AO|de|Analogausgang|kt|.b.AO.e.";
constexpr std::string_view kAnalogValueHelp =
    "Analog Output Value- Value that tracks the Digital Value representation, under normal operating "
    "modes.|fr|Valeur de sortie analogique- Valeur qui suit la représentation numérique dans les modes de "
    "fonctionnement normaux.|de|Wert Analogausgang- Wert der direkt der digitalen Variable folgt, unter "
    "normalen Betriebsbedingungen.|kt|.b.AO (.e.anarogusyuturyokuti) - no-maru opere-thinngu mo-dodeno "
    "dezitarutide hyouzisimasu.";

constexpr std::string_view kPercentRangeDescription = "% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi";
constexpr std::string_view kPercentRangeHelp =
    "Percent of Range- Variable that tracks the Digital Value representation with respect to the range defined "
    "by the Lower Range Value and Upper Range Value, for normal operating modes. The units of this variable are "
    "always in percent.|fr|Pourcentage d'échelle- Variable qui, dans les modes de fonctionnement normaux, suit "
    "la représentation numérique sur l'étendue de mesure définie par les valeurs haute et basse de l'échelle. "
    "Cette variable est toujours exprimée en pourcentage.|de|Prozent Meßspanne- Variable, die den dig. Wert "
    "darstellt mit Bezug zur Meßspanne, die durch Meßanfang und Meßende bestimmt ist. Für normale "
    "Betriebsbedinungen. Die Einheit ist immer Prozent.|kt|%rennzi - no-maru opere-thinngu mo-dodeno "
    ".b.Lower/Upper .e.rennzitiniyoru dezitaruti hyouzidesu. tanniha tuneni pa-senntodesu.";

// One row per stream collection. A row's position in kStreams is also the template argument of its
// fill function.
struct StreamDef {
    std::string_view collection;
    std::string_view label;
    std::string_view units;  // DIGITAL_UNITS
    std::string_view value;  // DIGITAL_VALUE
};

// Each row added here automatically becomes one more collection ahead of DTMData, because
// MakeTable expands over the size of this array.
constexpr StreamDef kStreams[] = {
    {"mass_flow_stream", "Mass flo|fr|Débit masse|de|Massefluß|kt|situryou ryuuryou", "units_massflow", "mass_flow"},
    {"volume_flow_stream", "Vol flo|fr|Débit volumique|de|Volumenfluß|kt|taiseki ryuuryou", "units_vol_flow",
     "volume_flow"},
    {"std_volume_flow_stream",
     "Std vol flo rate|fr|Déb vol std|de|St.Vol.Durchflr.|kt|hyouzyunn taiseki ryuuryou re-to",
     "units_std_vol_flow", "std_volume_flow"},
    {"target_flow_stream", "targe_flow", "units_vol_flow", "target_flow"},
    {"carrier_flow_stream", "carrier_flow", "units_vol_flow", "carrier_flow"},
    {"density_stream", "Dens|fr|Masse volumique|de|Dichte|kt|mitudo", "units_density", "density"},
    {"calc_density_stream", "calc_density", "units_calc_density", "calc_density"},
    {"temperature_stream", "Temp|fr|Temp|de|Temperatur|kt|onndo", "units_temperature", "temperature"},
    {"testpoint_stream", "testpoint", "units_testpoint", "test_point"},
};

// Row is a compile-time index, so each stream gets its own plain function matching the pointer
// type ItemDef holds, with no captured state.
template <std::size_t Row>
void FillStream(const ItemCall&, IDDCollection* obj) {
    const StreamDef& s = kStreams[Row];
    // Members are added to the list in this order: DIGITAL_UNITS, DIGITAL_VALUE, ANALOG_VALUE,
    // PERCENT_RANGE.
    const MemberDef members[] = {
        {"DIGITAL_UNITS", s.units, kDigitalUnitsDescription, kDigitalUnitsHelp},
        {"DIGITAL_VALUE", s.value, kDigitalValueDescription, kDigitalValueHelp},
        {"ANALOG_VALUE", kAnalogValueVariable, kAnalogValueDescription, kAnalogValueHelp},
        {"PERCENT_RANGE", kPercentRangeVariable, kPercentRangeDescription, kPercentRangeHelp},
    };
    // The local array converts to a span and lives until FillCollection returns.
    FillCollection(obj, s.label, members);
}

// ---------------------------------------------------------------------------------------
// DTMData: the device's tag and polling address for the host's connection menu; it has
// no label.

constexpr MemberDef kDtmDataMembers[] = {
    {"TAG", "tag", "", ""},
    {"ADDRESSNr", "polling_address", "", ""},
};

// Passing nullopt means FillCollection writes no label for this collection.
void FillDtmData(const ItemCall&, IDDCollection* obj) { FillCollection(obj, std::nullopt, kDtmDataMembers); }

// ---------------------------------------------------------------------------------------

template <std::size_t... Row>
constexpr auto MakeTable(std::index_sequence<Row...>) {
    // The table has one entry per stream plus one. The pack expansion places the streams first, in
    // kStreams order, and DTMData last. With the nine rows above, that gives ten entries, with
    // DTMData at index 9.
    return std::array<ItemDef<IDDCollection>, sizeof...(Row) + 1>{{
        {kStreams[Row].collection, &FillStream<Row>}...,
        {"DTMData", &FillDtmData},
    }};
}

// Built at compile time with static storage, so the span CollectionTable returns stays valid for
// the whole run.
constexpr auto kTable = MakeTable(std::make_index_sequence<std::size(kStreams)>());

}  // namespace

// Returns a view over kTable without copying it.
std::span<const ItemDef<IDDCollection>> CollectionTable() { return kTable; }

}  // namespace dd
