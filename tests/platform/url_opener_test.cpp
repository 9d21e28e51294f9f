// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/url_opener.h"
#include "providers/about_info.h"

#include <gtest/gtest.h>

namespace {

// Records what would have reached the browser.
class UrlOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The opener is shared by the whole process, so each test puts its own launcher in place.
        // The lambda records the address and answers with systemCanOpen.
        UrlOpener::instance()->setLauncher([this](const QUrl &url) {
            opened << url.toString();
            return systemCanOpen;
        });
    }
    // The launcher refers to the fixture, which is destroyed after each test, so it has to be
    // taken out again.
    void TearDown() override { UrlOpener::instance()->setLauncher({}); }

    QStringList opened;
    bool systemCanOpen = true;
};

} // namespace

TEST_F(UrlOpenerTest, OnlyHttpsOnOurKnownHostsReachesTheSystem)
{
    struct Case
    {
        const char *address;
        bool passed;
    };
    const Case cases[] = {
        { "https://quillwave.app/support", true },
        { "https://github.com/k2-fsa/sherpa-onnx", true },
        { "https://www.sqlite.org/", true },
        { "http://quillwave.app/support", false }, // not https
        { "https://evil.example/quillwave.app", false }, // unknown host
        { "https://quillwave.app.evil.example/", false }, // look-alike host
        { "https://user:pw@github.com/", false }, // credentials in the address
        { "https://github.com:8443/", false }, // odd port
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "", false },
        { "not a url", false },
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that the size below counts this address only.
        opened.clear();
        // Two things must agree: the answer, and whether the launcher was called. A refused
        // address must not get that far.
        EXPECT_EQ(UrlOpener::instance()->open(c.address), c.passed) << c.address;
        EXPECT_EQ(opened.size(), c.passed ? 1 : 0) << c.address;
    }
}

TEST_F(UrlOpenerTest, AnAddressTheSystemCannotOpenDoesNothing)
{
    systemCanOpen = false;
    EXPECT_FALSE(UrlOpener::instance()->open("https://quillwave.app/support"));
    // The address did reach the launcher, so the false comes from the system and not from a
    // refusal.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(UrlOpenerTest, EveryAddressTheProgramLinksToIsAllowed)
{
    // Taken from the program's own lists, so a new link to a host that is not allowed fails here.
    QStringList addresses { AboutInfo::supportUrl() };
    for (const auto &component : AboutInfo::speechComponents() + AboutInfo::libraries())
        addresses << component.sourceUrl;
    for (const QString &address : addresses)
        EXPECT_TRUE(UrlOpener::isAllowed(QUrl(address))) << address.toStdString();
}
