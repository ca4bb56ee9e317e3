#pragma once
#if defined(_WIN32)
#include "platform/win/object.h"
#else
#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/comptr.h"
#include "platform/unknown.h"

namespace plat {

// Reference-counted implementation of one or more interfaces. QueryInterface answers
// IUnknown, each listed interface, and IDispatch when a listed interface derives from it.
// Interfaces that a listed interface derives from can be added with QueryBase().
template <class... Interfaces>
class Object : public Interfaces... {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!(FindIn<Interfaces>(iid, out) || ...)) {
            if (!QueryBase(iid, out)) return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        std::uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Override to answer further identifiers (base interfaces of the listed ones).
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
    std::atomic<std::uint32_t> refs_{1};
};

// Creates an object with one reference, owned by the returned pointer.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace plat

// The four automation slots, answered with E_NOTIMPL on this platform.
#define PLAT_DISPATCH_NOT_IMPLEMENTED                                                                     \
    HRESULT GetTypeInfoCount(std::uint32_t* count) override { if (count) *count = 0; return E_NOTIMPL; } \
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void** info) override {                           \
        if (info) *info = nullptr;                                                                        \
        return E_NOTIMPL;                                                                                 \
    }                                                                                                     \
    HRESULT GetIDsOfNames(REFIID, void*, std::uint32_t, std::uint32_t, std::int32_t*) override {         \
        return E_NOTIMPL;                                                                                 \
    }                                                                                                     \
    HRESULT Invoke(std::int32_t, REFIID, std::uint32_t, std::uint16_t, void*, void*, void*, std::uint32_t*) \
        override {                                                                                        \
        return E_NOTIMPL;                                                                                 \
    }
#endif  // _WIN32
