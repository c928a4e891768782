// Tests that an owner tells every owned component when a component goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vclstream/Classes.h"

namespace {

// Records what it is told as "<its name>: +<name>" (inserted) or "-<name>" (removed).
class TListener : public TComponent {
public:
  explicit TListener(std::vector<std::string> &Log) : FLog(Log) {}
  void Notification(TComponent &Component, TOperation Operation) override {
    TComponent::Notification(Component, Operation);
    FLog.push_back(Name() + ": " + (Operation == TOperation::opInsert ? "+" : "-") + Component.Name());
  }

private:
  std::vector<std::string> &FLog;
};

// The owner hears of insertions and removals and passes them on to everything it owns, the
// new component included and nested owners' children too.
TEST(ComponentNotification, OwnerTellsEveryOwnedComponent) {
  std::vector<std::string> Log;
  TListener Form(Log);
  Form.SetName("Form");
  auto Make = [&](const std::string &Name) {
    auto C = std::make_unique<TListener>(Log);
    C->SetName(Name);
    return C;
  };
  TComponent &A = Form.InsertComponent(Make("A"));
  TComponent &Panel = Form.InsertComponent(Make("Panel"));
  Panel.InsertComponent(Make("Inner"));
  Log.clear();
  TComponent &B = Form.InsertComponent(Make("B"));
  EXPECT_EQ((std::vector<std::string>{"A: +B", "Inner: +B", "Panel: +B", "B: +B", "Form: +B"}), Log);
  Log.clear();
  std::unique_ptr<TComponent> Taken = Form.RemoveComponent(A);
  EXPECT_EQ((std::vector<std::string>{"A: -A", "Inner: -A", "Panel: -A", "B: -A", "Form: -A"}), Log);
  // A component that is not owned is neither reported nor handed out.
  Log.clear();
  EXPECT_EQ(nullptr, Form.RemoveComponent(*Taken));
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(&Form, B.Owner());
}

} // namespace
