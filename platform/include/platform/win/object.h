/*
 * Implements several COM interfaces in one reference-counted object. QueryInterface tries IUnknown
 * first, then each listed interface in order, then the QueryBase hook, and adds a reference only
 * when one of them matches. The count starts at 1, so Make hands the new object to a ComPtr
 * without an extra AddRef, and the last Release deletes it.
 */
#pragma once
// Windows: plat::Object with the system's calling convention and reference-count type.
// Same behaviour as on the other platform (see platform/object.h).
#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/comptr.h"
#include "platform/unknown.h"

namespace plat {

template <class... Interfaces>
class Object : public Interfaces... {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Virtual so that the delete in Release destroys the most-derived class.
    virtual ~Object() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown always comes through the first listed interface, so every query for it yields
        // the same pointer, which serves as the object's identity.
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!(FindIn<Interfaces>(iid, out) || ...)) {
            if (!QueryBase(iid, out)) return E_NOINTERFACE;
        }
        // The caller owns this reference and must Release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Decrement and read happen in one atomic step, so only one thread sees 0 and deletes; n
        // is returned because the object may already be gone.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // An override sets *out and returns true; it must not AddRef, since QueryInterface does that
    // after it.
    virtual bool QueryBase(REFIID, void**) { return false; }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    template <class I>
    bool FindIn(REFIID iid, void** out) {
        if (iid == IidOf<I>()) { *out = static_cast<I*>(this); return true; }
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            if (iid == IID_IDispatch) { *out = static_cast<IDispatch*>(static_cast<I*>(this)); return true; }
        }
        return false;
    }
    // The initial 1 is the creator's reference.
    std::atomic<ULONG> refs_{1};
};

template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace plat

// The four automation slots. The objects are reached through their vtables; late
// binding by name is not offered (the type library describes the classes for tools).
#define PLAT_DISPATCH_NOT_IMPLEMENTED                                                                  \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {                                \
        if (count) *count = 0;                                                                         \
        return S_OK;                                                                                   \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                    \
        if (info) *info = nullptr;                                                                     \
        return E_NOTIMPL;                                                                              \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {        \
        return E_NOTIMPL;                                                                              \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,   \
                                     UINT*) override {                                                 \
        return E_NOTIMPL;                                                                              \
    }
