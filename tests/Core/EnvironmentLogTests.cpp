#include "Core/EnvironmentLogProducer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Tovra::Core;

namespace {

class NamedProducer : public EnvironmentLogProducer {
public:
    NamedProducer(std::uint32_t priority, std::string name) : EnvironmentLogProducer(priority), name_(std::move(name)) {}
    std::ostream& writeEnvironmentLog(std::ostream& out) override { return out << name_ << ";"; }

private:
    std::string name_;
};

std::string environmentLogs()
{
    std::ostringstream out;
    EXPECT_EQ(&writeEnvironmentLogs(out), &out);
    return out.str();
}

struct Item {
    int priority;
    int id;
};
struct ItemLess {
    bool operator()(const Item* a, const Item* b) const { return a->priority < b->priority; }
};
using ItemRegistry = PrioritisedStaticRegistry<Item*, ItemLess>;

ItemRegistry*& itemSlot()
{
    static ItemRegistry* instance = nullptr;
    return instance;
}

ItemRegistry& items()
{
    if (!itemSlot())
        itemSlot() = new ItemRegistry(&itemSlot);
    return *itemSlot();
}

} // namespace

TEST(EnvironmentLogProducer, AskedInPriorityOrderThenConstructionOrder)
{
    struct Case {
        std::vector<std::pair<std::uint32_t, const char*>> producers;
        const char* expected;
    };
    const Case cases[] = {
        {{{100, "a"}, {10, "b"}, {50, "c"}}, "b;c;a;"},
        {{{5, "first"}, {5, "second"}, {5, "third"}}, "first;second;third;"},
        {{{7, "x"}, {3, "y"}, {7, "z"}, {3, "w"}, {0, "v"}}, "v;y;w;x;z;"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<NamedProducer>> alive;
        for (const auto& [priority, name] : c.producers)
            alive.push_back(std::make_unique<NamedProducer>(priority, name));
        EXPECT_EQ(environmentLogs(), c.expected);
    }
}

TEST(EnvironmentLogProducer, ProducerIsListedExactlyWhileItExists)
{
    auto a = std::make_unique<NamedProducer>(1, "a");
    auto b = std::make_unique<NamedProducer>(2, "b");
    auto c = std::make_unique<NamedProducer>(3, "c");
    b.reset();
    EXPECT_EQ(environmentLogs(), "a;c;");
    EXPECT_EQ(getEnvironmentLogProducerRegistry().size(), 2u);
    a.reset();
    c.reset();
    EXPECT_EQ(environmentLogs(), "");
    EXPECT_EQ(getEnvironmentLogProducerRegistry().size(), 0u);

    NamedProducer again(4, "again");
    EXPECT_EQ(getEnvironmentLogProducerRegistry().size(), 1u);
    EXPECT_EQ(getEnvironmentLogProducerRegistry().get(0), &again);
}

TEST(PrioritisedStaticRegistry, StableOrderRemovalAndRelease)
{
    Item items0[] = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}, {2, 5}};
    for (Item& item : items0)
        items().add(&item);
    std::vector<int> ids;
    for (std::size_t i = 0; i < items().size(); ++i)
        ids.push_back(items().get(i)->id);
    EXPECT_EQ(ids, (std::vector<int>{4, 1, 3, 0, 2, 5}));

    // Removing an entry that is not listed changes nothing.
    Item stranger{1, 99};
    items().remove(&stranger);
    EXPECT_EQ(items().size(), 6u);

    items().remove(&items0[3]);
    ids.clear();
    for (std::size_t i = 0; i < items().size(); ++i)
        ids.push_back(items().get(i)->id);
    EXPECT_EQ(ids, (std::vector<int>{4, 1, 0, 2, 5}));

    for (Item& item : items0)
        if (itemSlot())
            itemSlot()->remove(&item);
    // The last removal deleted the instance and cleared its pointer.
    EXPECT_EQ(itemSlot(), nullptr);
    EXPECT_EQ(items().size(), 0u);
    delete itemSlot();
    itemSlot() = nullptr;
}

TEST(PrioritisedStaticRegistry, SameEntryAddedTwiceIsRemovedOnceAtATime)
{
    Item item{1, 1};
    Item keep{0, 2};
    items().add(&keep);
    items().add(&item);
    items().add(&item);
    items().remove(&item);
    EXPECT_EQ(items().size(), 2u);
    items().remove(&item);
    EXPECT_EQ(items().size(), 1u);
    items().remove(&keep);
    EXPECT_EQ(itemSlot(), nullptr);
}
