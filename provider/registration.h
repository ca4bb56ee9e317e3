#pragma once
// Registration of items with the host: a new item object of the kind, a new reference
// (name, kind), the reference set on the object, the object's item view added to the
// catalogue. Commands and relations also go to the host's command or relation list.
#include <string_view>

#include "core/item_call.h"

namespace dd {

template <class Obj>
void RegisterItem(IDDComponentModel* model, REFCLSID clsid, std::string_view name, int32 kind, IDDActionList* list) {
    auto obj = New<Obj>(clsid);
    auto ref = NewRef(name, kind);
    if (list) Check(list->Add(ref.Get(), 0, 0), "ActionList.Add");
    Check(obj->putref_Reference(ref.Get()), "Reference");
    ComPtr<IDDItem> item;
    Check(obj->get_Item(item.Put()), "Item");
    if (!model) plat::NotSet("component model");
    ComPtr<IDDItemCatalog> catalog;
    Check(model->get_Items(catalog.Put()), "ComponentModel.Items");
    Check(Used(catalog, "item catalogue")->Add(item.Get()), "Catalog.Add");
}

}  // namespace dd
