#pragma once
// The menus: one declarative entry per menu, in registration and dispatch order, and a
// writer that builds a menu's entries into a host menu object.
//
// An entry shows a variable, opens a menu or starts a method. Its reference takes one
// of five forms:
//   Item            an item by name                              mass_flow
//   ChosenMenu      one of two menus by a condition              hardware_revision = 3 ? A : B
//   ElementMember   a member of an array element                 dynamic_variables[assign_iout_1].DIGITAL_VALUE
//   Element         an array element                             second_output[hardware_revision]
//   Member          a member of a collection                     DTMData.TAG
// An entry with a condition is present only while it holds; an entry marked
// WithPrevious is present exactly when the entry before it is, decided by that entry's
// single evaluation.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/item_call.h"
#include "core/resolve.h"

namespace dd {

enum class EntryForm : std::int8_t { Item, ChosenMenu, ElementMember, Element, Member };

// Qualifiers of an entry, set in this order: display value (code 0), read only (code 1).
enum Qualifier : std::uint8_t {
    kNoQualifier = 0,
    kDisplayValue = 1,
    kReadOnly = 2,
};
constexpr Qualifier operator|(Qualifier a, Qualifier b) { return static_cast<Qualifier>(unsigned(a) | unsigned(b)); }

struct MenuEntryDef {
    EntryForm form = EntryForm::Item;
    std::string_view item = {};             // Item: the item; ChosenMenu: the menu while `choose` holds
    int32 kind = kKindVariable;        // Item: its kind
    std::string_view otherwise = {};        // ChosenMenu: the menu otherwise
    const char* choose = nullptr;      // ChosenMenu: the condition that picks `item`
    std::string_view array = {};            // Element, ElementMember
    std::string_view index = {};            // Element, ElementMember: the variable whose value is the index
    std::string_view collection = {};       // Member
    std::string_view member = {};           // ElementMember, Member
    SourcePos at = {};                 // Element, ElementMember: where messages point
    Qualifier qualifiers = kNoQualifier;
    const char* when = nullptr;        // presence condition; nullptr: always present
    bool withPrevious = false;         // present exactly when the previous entry is

    constexpr MenuEntryDef When(const char* condition) const {
        MenuEntryDef e = *this;
        e.when = condition;
        return e;
    }
    constexpr MenuEntryDef WithPrevious() const {
        MenuEntryDef e = *this;
        e.withPrevious = true;
        return e;
    }
};

struct MenuDef {
    std::string_view name;
    const char* label = nullptr;  // nullptr: the menu has no label
    std::span<const MenuEntryDef> entries;
};

struct MenuKind {
    using Obj = IDDMenu;
    using Def = MenuDef;
    static std::span<const Def> Table();
    static const Def* Find(std::string_view name);
    static void Fill(const ItemCall& call, const Def& def, Obj* obj);
};

}  // namespace dd
