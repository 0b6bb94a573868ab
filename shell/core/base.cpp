#include "shell/core/base.h"

#include <algorithm>

std::shared_ptr<AppFacade> Base::facade() {
  if (!m_Facade) m_Facade = AppFacade::Instance();
  return m_Facade;
}

void Base::RegisterMessage(IView* view, const std::vector<std::string>& names) {
  if (view == nullptr || names.empty()) return;
  const auto controller = Controller::Instance();
  controller->RegisterViewCommand(view, names);
  // Only this component's own view is its to take out of the controller when it goes.
  if (view != dynamic_cast<IView*>(this)) return;
  const bool known = std::any_of(m_registeredViews.begin(), m_registeredViews.end(), [&](const auto& entry) {
    return entry.second == view && entry.first.lock() == controller;
  });
  if (!known) m_registeredViews.emplace_back(controller, view);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& names) {
  if (view == nullptr || names.empty()) return;
  Controller::Instance()->RemoveViewCommand(view, names);
}

void Base::ForgetRegisteredViews() {
  auto registered = std::exchange(m_registeredViews, {});
  for (const auto& [weakController, view] : registered) {
    if (auto controller = weakController.lock()) controller->ForgetView(view);
  }
}

View::~View() {
  ForgetRegisteredViews();
}
