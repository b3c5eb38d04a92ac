// Single instances: one object per slot, a failed creation retried, release in reverse creation order.
#include "app/shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Notes its name in `released` when it goes.
struct Probe {
  std::string name;
  std::vector<std::string>* released;
  ~Probe() { released->push_back(name); }
};

TEST(SingleInstance, ReleasesNewestFirstWithDependenciesAfterTheirUsers) {
  std::vector<std::string> released;
  InstanceLedger ledger;
  Single<Probe> a("a"), b("b"), c("c");
  const auto makeA = [&] { return std::make_shared<Probe>("a", &released); };
  // b asks for a while being built, so a is complete first.
  b.Get(ledger, [&] {
    a.Get(ledger, makeA);
    return std::make_shared<Probe>("b", &released);
  });
  c.Get(ledger, [&] { return std::make_shared<Probe>("c", &released); });
  EXPECT_EQ(a.Get(ledger, makeA), a.Get(ledger, makeA));
  EXPECT_EQ(ledger.Names(), (std::vector<std::string>{"a", "b", "c"}));
  ledger.ReleaseAll();
  EXPECT_EQ(released, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(SingleInstance, AFactoryThatThrowsLeavesTheSlotForTheNextRequest) {
  InstanceLedger ledger;
  Single<int> slot("n");
  EXPECT_THROW(slot.Get(ledger, []() -> std::shared_ptr<int> { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_TRUE(ledger.Names().empty());
  EXPECT_EQ(*slot.Get(ledger, [] { return std::make_shared<int>(7); }), 7);
  EXPECT_EQ(ledger.Names(), std::vector<std::string>{"n"});
}

}  // namespace
}  // namespace quorb
