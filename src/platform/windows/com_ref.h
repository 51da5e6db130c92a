#pragma once
// An owning reference to a COM object: releases it when it goes.

#include <unknwn.h>

#include <utility>

template <typename T>
struct ComRef {
  T* ptr = nullptr;

  ComRef() = default;
  explicit ComRef(T* adopted) : ptr(adopted) {}
  // A reference of our own to an object we were only lent (a callback's argument).
  static ComRef retain(T* borrowed) {
    if (borrowed) borrowed->AddRef();
    return ComRef(borrowed);
  }
  ComRef(const ComRef& other) : ptr(other.ptr) {
    if (ptr) ptr->AddRef();
  }
  ComRef(ComRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(ptr, other.ptr);
    return *this;
  }
  ~ComRef() {
    if (ptr) ptr->Release();
  }

  T* operator->() const { return ptr; }
  T* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    *this = ComRef();
    return &ptr;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
};
