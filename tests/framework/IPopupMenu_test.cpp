// IPopupMenu: placement of added items, prefixes, checking, and ownership of items (not submenus).
#include "framework/IPopupMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small menus through the different AddItem forms and compares the resulting order, flags
// and check marks. The helper reads the item texts from first to last, so a whole menu can be
// compared with one list. Items made with new are handed over to the menu, while submenus stay
// with the test, which must keep them alive as long as an item refers to them.
std::vector<std::string> texts(const IPopupMenu &menu)
{
    std::vector<std::string> v;
    for (int i = 0; i < menu.GetNItems(); i++)
        v.push_back(menu.GetItemText(i));
    return v;
}

TEST(IPopupMenu, Defaults)
{
    IPopupMenu menu;
    EXPECT_EQ(menu.GetPrefix(), 0);
    // An index of -1 means that nothing has been chosen, as 0 is already the first item.
    EXPECT_EQ(menu.mChosenIndex, -1);
    EXPECT_EQ(menu.GetNItems(), 0);
    EXPECT_EQ(menu.GetItem(0), nullptr);
}

TEST(IPopupMenu, AddItemPlacement)
{
    struct Case
    {
        int index;
        std::vector<std::string> result;
    };
    // The new item goes in front of the one that had the index: 1 puts it between "a" and "b", and
    // 3, the item count, puts it at the end.
    const Case cases[] = {
        {-1, {"a", "b", "c", "new"}},  // only -1 appends
        {10, {"a", "b", "c", "new"}},  // clamped to the item count
        {3, {"a", "b", "c", "new"}},
        {1, {"a", "new", "b", "c"}},
        {0, {"new", "a", "b", "c"}},
        {-5, {"new", "a", "b", "c"}},  // clamped to 0
    };
    for (const Case &c : cases)
    {
        IPopupMenu menu;
        for (const char *t : {"a", "b", "c"})
            menu.AddItem(new IPopupMenuItem(t));
        IPopupMenuItem *item = new IPopupMenuItem("new");
        EXPECT_EQ(menu.AddItem(item, c.index), item) << c.index;
        EXPECT_EQ(texts(menu), c.result) << c.index;
    }
    IPopupMenu menu;
    // The cast selects the overload that takes an item, as a bare nullptr would also fit the text
    // form. A null item is not added.
    EXPECT_EQ(menu.AddItem(static_cast<IPopupMenuItem *>(nullptr)), nullptr);
    EXPECT_EQ(menu.GetNItems(), 0);
}

TEST(IPopupMenu, ItemForms)
{
    // Declared before the menu and so destroyed after it. Two items share this submenu, which
    // works only because neither deletes it.
    IPopupMenu sub;
    IPopupMenu menu;
    menu.AddItem("plain", -1, IPopupMenuItem::kItemDisabled);
    menu.AddSeparator(0);
    menu.AddItem("with submenu", &sub);
    menu.AddItem("inserted submenu", 0, &sub);
    menu.AddItem(nullptr, -1, IPopupMenuItem::kItemTitle);

    // The separator first goes in front of "plain", then "inserted submenu" goes in front of both;
    // the other items are appended, and the null text reads as empty.
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"inserted submenu", "", "plain", "with submenu", ""}));
    EXPECT_EQ(menu.GetItem(0)->GetSubmenu(), &sub);
    EXPECT_EQ(menu.GetItem(0)->GetFlags(), IPopupMenuItem::kNoFlags);
    EXPECT_TRUE(menu.GetItem(1)->GetIsSeparator());
    EXPECT_FALSE(menu.GetItem(2)->GetEnabled());
    EXPECT_EQ(menu.GetItem(2)->GetSubmenu(), nullptr);
    EXPECT_TRUE(menu.GetItem(4)->GetIsTitle());
    EXPECT_STREQ(menu.GetItemText(5), "");
    EXPECT_STREQ(menu.GetItemText(-1), "");
}

TEST(IPopupMenu, Prefix)
{
    IPopupMenu menu;
    for (int prefix : {1, 2, 3, 0})
    {
        menu.SetPrefix(prefix);
        EXPECT_EQ(menu.GetPrefix(), prefix);
    }
    // Values outside 0..3 are ignored, so the 2 set here must survive both calls.
    menu.SetPrefix(2);
    menu.SetPrefix(4);
    menu.SetPrefix(-1);
    EXPECT_EQ(menu.GetPrefix(), 2);
}

TEST(IPopupMenu, Checking)
{
    IPopupMenu menu;
    for (const char *t : {"a", "b", "c"})
        menu.AddItem(t);
    EXPECT_TRUE(menu.CheckItem(0, true));
    EXPECT_TRUE(menu.CheckItem(2, true));
    menu.CheckItemAlone(1);
    EXPECT_FALSE(menu.IsItemChecked(0));
    EXPECT_TRUE(menu.IsItemChecked(1));
    EXPECT_FALSE(menu.IsItemChecked(2));

    // An index without an item answers false and leaves the other check marks alone.
    EXPECT_FALSE(menu.CheckItem(7, true));
    EXPECT_FALSE(menu.IsItemChecked(7));
    EXPECT_TRUE(menu.IsItemChecked(1));

    menu.CheckItemAlone(-1);   // outside the list: all cleared
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(menu.IsItemChecked(i));

    IPopupMenuItem item("x", IPopupMenuItem::kItemDisabled);
    // Checking changes only its own bit, so the disabled flag survives both switches.
    item.SetChecked(true);
    EXPECT_EQ(item.GetFlags(), IPopupMenuItem::kItemDisabled | IPopupMenuItem::kItemChecked);
    item.SetChecked(false);
    EXPECT_EQ(item.GetFlags(), IPopupMenuItem::kItemDisabled);
}

TEST(IPopupMenu, DestructionLeavesSubmenusAlive)
{
    auto *sub = new IPopupMenu;
    sub->AddItem("inner");
    {
        IPopupMenu menu;
        menu.AddItem("outer", sub);
    }
    // The submenu is not owned by the item: still usable (ASan would report a use after free).
    EXPECT_STREQ(sub->GetItemText(0), "inner");
    delete sub;
}

}   // namespace
