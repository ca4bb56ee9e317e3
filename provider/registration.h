#pragma once
// Registration of items with the host: a new item object of the kind, a new reference
// (name, kind), the reference set on the object, the object's item view added to the
// catalogue. Commands and relations also go to the host's command or relation list.
#include <string_view>

#include "provider/host_calls.h"

namespace dd {

template <class Obj>
void RegisterItem(IDDComponentModel* model, REFCLSID clsid, std::string_view name, int32 kind, IDDActionList* list) {
    auto obj = New<Obj>(clsid);
    auto ref = NewRef(name, kind);
    if (list) Check(list->Add(ref.Get(), 0, 0), "ActionList.Add");
    Check(obj->putref_Reference(ref.Get()), "Reference");
    ComPtr<IDDItem> item;
    Check(obj->get_Item(item.Put()), "Item");
    if (!model) throw plat::HrError(E_OBJECT_NOT_SET, "Object variable not set (component model)");
    ComPtr<IDDItemCatalog> catalog;
    Check(model->get_Items(catalog.Put()), "ComponentModel.Items");
    Check(Used(catalog, "item catalogue")->Add(item.Get()), "Catalog.Add");
}

template <class Obj, class Table>
void RegisterAll(IDDComponentModel* model, REFCLSID clsid, const Table& table, int32 kind, IDDActionList* list) {
    for (const auto& def : table) RegisterItem<Obj>(model, clsid, def.name, kind, list);
}

}  // namespace dd
