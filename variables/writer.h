#pragma once
// The generic writer of the variable kind: turns one catalogue entry into host calls.
#include "variables/model.h"

namespace dd::vars {

// Writes one entry into a host variable object.
class Writer {
public:
    Writer(const ItemCall& ctx, const VarDef& def, IDDVariable* obj) : ctx_(ctx), def_(def), obj_(obj) {}
    void WriteAll();
    // Validity only (for ComputeVarValidity).
    void WriteValidity();

    // For custom procedures.
    const ItemCall& ctx() const { return ctx_; }
    IDDVariable* obj() const { return obj_; }
    IDDVarType* type() const { return type_.Get(); }
    const VarDef& def() const { return def_; }
    bool Condition(const char* text) const;
    void Label(std::string_view text);
    void Value(const EnumDef& e);
    void Values(std::span<const EnumDef> values);

private:
    void RequireObject() const;
    bool ValidityHolds();
    void WriteClasses();
    void WriteHandling();
    void WriteTexts();
    void WriteType();
    void WriteFormats();
    void WriteBits();
    void WriteActions();
    Bstr CopiedDescription(const char* table_name, std::int32_t value);
    void WriteActionList(const char* const (&methods)[2], HRESULT (STDMETHODCALLTYPE IDDVariable::*put)(IDDActionList*), const char* what);

    const ItemCall ctx_;  // the two pointers, kept by value
    const VarDef& def_;
    IDDVariable* obj_;
    ComPtr<IDDVarType> type_;
};

}  // namespace dd::vars
