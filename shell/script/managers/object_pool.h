#pragma once

#include <functional>
#include <memory>
#include <stack>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "engine/runtime/log.h"
#include "shell/core/type_name.h"

namespace Kestrel {

// A pool of plain objects for shell code: `Release` takes an element back
// (after `m_ActionOnRelease`), `Get` hands the last one returned out again
// (after `m_ActionOnGet`). The pool never makes elements itself, so `Get` on
// an empty pool throws std::out_of_range and `countAll` stays 0 (the active
// count is then zero or negative). Returning the element on top of the stack
// a second time logs an error and pushes it again; only that double return
// is detected.
//
// The hooks run on the calling thread inside Get and Release. The pool
// shares ownership of its idle elements. Main thread only.
template <class T>
class ObjectPool {
 public:
  using Element = std::shared_ptr<T>;
  using Action = std::function<void(const Element&)>;

  ObjectPool(Action actionOnGet = {}, Action actionOnRelease = {})
      : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

  int countAll = 0;
  int countActive() const { return countAll - countInactive(); }
  int countInactive() const { return static_cast<int>(m_Stack.size()); }

  Element Get() {
    if (m_Stack.empty()) throw std::out_of_range("ObjectPool<" + TypeNameOf(typeid(T)) + ">: the pool is empty");
    Element element = m_Stack.top();
    m_Stack.pop();
    if (m_ActionOnGet) m_ActionOnGet(element);
    return element;
  }

  void Release(Element element) {
    if (!m_Stack.empty() && m_Stack.top() == element) {
      engine::Log::Error("Internal error. Trying to destroy object that is already released to pool.");
    }
    if (m_ActionOnRelease) m_ActionOnRelease(element);
    m_Stack.push(std::move(element));
  }

 private:
  std::stack<Element> m_Stack;
  Action m_ActionOnGet;
  Action m_ActionOnRelease;
};

}  // namespace Kestrel
