#pragma once
// The IUnknown part of a COM object we implement ourselves, for one interface:
// reference counted from 1, deleted at the last Release. `Self` is the
// implementing record and names its interface with `static const IID& iid()`.

#include <unknwn.h>

#include <atomic>

template <typename Self, typename Interface>
struct ComObject : Interface {
  std::atomic<ULONG> references{1};

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, Self::iid())) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }
};
