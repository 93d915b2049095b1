// A two-way link to one value that lives elsewhere: reading asks its owner, writing hands the new value
// back. The settings window gives each control such a link instead of a copy, so the store stays the
// only place the value is kept. Main thread, like the controls that hold them.
#pragma once

#include <functional>
#include <utility>

namespace gestly::ui {

template <typename T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;

  // A link to one part of this value: reading takes the part, writing replaces only that part.
  template <typename Part>
  Binding<Part> part(Part T::*member) const {
    return {[outer = *this, member] { return outer.get().*member; },
            [outer = *this, member](Part value) {
              T whole = outer.get();
              whole.*member = std::move(value);
              outer.set(std::move(whole));
            }};
  }
};

}  // namespace gestly::ui
