#pragma once
#include <type_traits>
#include <utility>

#include "platform/unknown.h"

namespace plat {

// Owning interface pointer. Adopt() takes over a reference the caller already owns
// (as returned through an out-parameter); Share() adds a reference of its own.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    static ComPtr Adopt(T* p) { ComPtr r; r.p_ = p; return r; }
    static ComPtr Share(T* p) { ComPtr r; r.p_ = p; if (p) p->AddRef(); return r; }
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // From a pointer to a derived class (an implementation, or a derived interface).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : p_(o.Get()) { if (p_) p_->AddRef(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.Detach()) {}
    ComPtr& operator=(const ComPtr& o) { ComPtr(o).swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).swap(*this); return *this; }
    ComPtr& operator=(std::nullptr_t) { Reset(); return *this; }
    ~ComPtr() { Reset(); }

    void Reset() { if (auto* p = std::exchange(p_, nullptr)) p->Release(); }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** Put() { Reset(); return &p_; }
    // For in/out parameters: hands out the slot with what it holds; the callee may release
    // it and leave another object (or nullptr) there, which is owned afterwards.
    T** InOut() { return &p_; }
    T* Detach() { return std::exchange(p_, nullptr); }

    // QueryInterface into another pointer type; empty on failure.
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> r;
        if (p_) p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(r.Put()));
        return r;
    }
    template <class U>
    HRESULT As(ComPtr<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(out.Put()));
    }

private:
    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) { return static_cast<void*>(a.Get()) == static_cast<void*>(b.Get()); }

}  // namespace plat
