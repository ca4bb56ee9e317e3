// The general-purpose collection.
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/check.h"
#include "platform/collection.h"
#include "platform/object.h"

namespace {

constexpr const char* kSource = "Collection";

// Entries stay in insertion order in entries_; keys_ maps each non-empty key to the zero-based
// position of its entry, and every method that changes entries_ keeps those positions current.
class Collection final : public plat::Object<ICollection> {
public:
    PLAT_DISPATCH_NOT_IMPLEMENTED

    HRESULT STDMETHODCALLTYPE Add(const VARIANT* item, BSTR key) override {
        return plat::Boundary(kSource, [&] {
            if (!item) throw plat::HrError(E_POINTER, "Collection.Add: the item is null");
            const std::string k(plat::View(key));
            // An empty key means the item has no key, so any number of items may be added without
            // one; only a non-empty key must be unique.
            if (!k.empty() && keys_.count(k)) {
                throw plat::HrError(E_INVALIDARG, "Collection.Add: the key \"" + k + "\" is already in the collection");
            }
            Entry e{plat::Variant(*item), k};
            entries_.push_back(std::move(e));
            // The entry just pushed sits at size - 1: after three adds, a fourth keyed item maps
            // to 3.
            if (!k.empty()) keys_.emplace(k, entries_.size() - 1);
        });
    }

    HRESULT STDMETHODCALLTYPE Count(std::int32_t* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<std::int32_t>(entries_.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Item(const VARIANT* indexOrKey, VARIANT* item) override {
        // The out variant is made empty before anything can fail, so on every error the caller
        // gets VT_EMPTY, and VariantCopy, which clears its destination first, never clears
        // uninitialised memory.
        if (item) VariantInit(item);
        return plat::Boundary(kSource, [&] {
            if (!item) throw plat::HrError(E_POINTER, "Collection.Item: the out parameter is null");
            const std::size_t at = Find(indexOrKey, "Collection.Item");
            const HRESULT hr = VariantCopy(item, &entries_[at].value.raw());
            if (FAILED(hr)) throw plat::HrError(hr, "Collection.Item: the item could not be copied");
        });
    }

    HRESULT STDMETHODCALLTYPE Remove(const VARIANT* indexOrKey) override {
        return plat::Boundary(kSource, [&] {
            const std::size_t at = Find(indexOrKey, "Collection.Remove");
            if (!entries_[at].key.empty()) keys_.erase(entries_[at].key);
            // Erasing shifts every later entry down one place, so each stored position above the
            // removed one drops by one: with keys at 0, 1 and 2, removing position 1 leaves the
            // third key at 1.
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
            for (auto& [k, i] : keys_) {
                if (i > at) --i;
            }
        });
    }

private:
    struct Entry {
        plat::Variant value;
        std::string key;  // empty: no key
    };

    // Zero-based position of the entry named by a 1-based index or a key.
    std::size_t Find(const VARIANT* indexOrKey, const char* what) const {
        if (!indexOrKey) throw plat::HrError(E_POINTER, std::string(what) + ": the index is null");
        // A string is always taken as a key, never as a number: "2" looks up the key "2", not the
        // second item.
        if (indexOrKey->vt == VT_BSTR) {
            const std::string k(plat::View(indexOrKey->bstrVal));
            auto it = keys_.find(k);
            if (k.empty() || it == keys_.end()) {
                throw plat::HrError(E_INVALIDARG, std::string(what) + ": no item with the key \"" + k + "\"");
            }
            return it->second;
        }
        double index = 0;
        switch (indexOrKey->vt) {
            case VT_I1: index = indexOrKey->cVal; break;
            case VT_UI1: index = indexOrKey->bVal; break;
            case VT_I2: index = indexOrKey->iVal; break;
            case VT_I4: index = indexOrKey->lVal; break;
            case VT_R4: index = indexOrKey->fltVal; break;
            case VT_R8: index = indexOrKey->dblVal; break;
            default:
                throw plat::HrError(E_INVALIDARG, std::string(what) + ": the index is neither a number nor a key (" +
                                                      plat::Variant::Repr(*indexOrKey) + ")");
        }
        // Written as a negation so that NaN, which fails every comparison, is refused too; for
        // three items 2.0 gives position 1, while 0, 4 and 2.5 are refused.
        if (!(index >= 1 && index <= static_cast<double>(entries_.size())) || index != std::floor(index)) {
            throw plat::HrError(E_INVALIDARG, std::string(what) + ": the index " + plat::Variant::Repr(*indexOrKey) +
                                                  " is outside 1.." + std::to_string(entries_.size()));
        }
        return static_cast<std::size_t>(index) - 1;
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> keys_;
};

}  // namespace

extern "C" PLAT_API HRESULT PlatCreateCollection(ICollection** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // If making the object throws, *out stays nullptr.
    return plat::Boundary(kSource, [&] { *out = plat::Make<Collection>().Detach(); });
}
