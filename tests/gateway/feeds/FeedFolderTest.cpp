#include "FeedFolder.h"
#include "FetchState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FeedFolder, NamesKeepEverythingButTheSchemeSlashesAndQuestionMarks) {
    struct Case {
        std::string url;
        std::string name;
    };
    for (const Case& c : {
             Case{"http://host/news/feed.rdf?id=7", "host-news-feed.rdf-id=7"},
             Case{"https://host/news/feed.rdf?id=7", "host-news-feed.rdf-id=7"},
             Case{"http://host/a-b", "host-a-b"},
             Case{"http://host/a/b", "host-a-b"},
             Case{"http://Host:8080/A%20B#x&y=z", "Host:8080-A%20B#x&y=z"},
             Case{"host/feed", "host-feed"},
             Case{"http://a/b://c", "a-b:--c"},
             Case{"http://host/", "host-"},
         }) {
        EXPECT_EQ(GetFeedFolderName(c.url), c.name) << c.url;
    }
}

TEST(FeedFolder, NamesThatCouldAddressAnotherDirectoryBecomeSafeNames) {
    for (std::string url : std::vector<std::string>{"http://", "http://.", "http://..", "..", "", "http://" + std::string(300, 'a')}) {
        const std::string name = GetFeedFolderName(url);
        SCOPED_TRACE(url);
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // Long names stay apart by their hash, and stay the same from one run to the next.
    const std::string a = GetFeedFolderName("http://" + std::string(300, 'a') + "1");
    const std::string b = GetFeedFolderName("http://" + std::string(300, 'a') + "2");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, GetFeedFolderName("http://" + std::string(300, 'a') + "1"));
    EXPECT_EQ(a.substr(0, 200), std::string(200, 'a'));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

class FeedFolders : public ::testing::Test {
protected:
    TempDir temp_{"quillo-folders"};
    std::string data_ = (fs::path(temp_.Path()) / "data").string();
    std::string Owner(const std::string& name) { return ReadFile(fs::path(data_) / name / kFeedUrlFile); }
};

TEST_F(FeedFolders, UrlsOfOneNameGetAFolderEachAndKeepItInAnyOrder) {
    const std::string a = "http://h/same?x", b = "http://h/same/x";
    const auto names = AssignFeedFolders(data_, {a, b, a});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "h-same-x");
    EXPECT_NE(names[1], names[0]);
    EXPECT_EQ(names[1].rfind("h-same-x-", 0), 0u) << names[1];
    EXPECT_EQ(names[2], names[0]);
    EXPECT_EQ(Owner(names[0]), a);
    EXPECT_EQ(Owner(names[1]), b);
    EXPECT_EQ(AssignFeedFolders(data_, {b, a}), (std::vector<std::string>{names[1], names[0]}));
    // The second URL's name is its own even when the first is no longer listed.
    EXPECT_EQ(AssignFeedFolders(data_, {b}), (std::vector<std::string>{names[1]}));
}

TEST_F(FeedFolders, AFolderOfAnEarlierVersionStaysWithItsFeed) {
    fs::create_directories(fs::path(data_) / "h-same-x");
    WriteFile(fs::path(data_) / "h-same-x" / "etag.txt", "\"e\"");
    // Listed second, the URL whose folder it was under the earlier naming still gets it.
    const auto names = AssignFeedFolders(data_, {"http://u:secret@h/same/x", "http://h/same?x"});
    EXPECT_EQ(names[1], "h-same-x");
    EXPECT_TRUE(fs::exists(fs::path(data_) / "h-same-x" / "etag.txt"));
    EXPECT_EQ(names[0].find("secret"), std::string::npos);
    EXPECT_EQ(names[0].find("u:"), std::string::npos);
}

TEST_F(FeedFolders, NoUserNameOrPasswordInANewNameButAnOldFolderWithThemIsStillUsed) {
    EXPECT_EQ(GetFeedFolderName("https://me:pa%40ss@news.example.org:8443/feed?x=1"), "news.example.org:8443-feed-x=1");
    EXPECT_EQ(GetFeedFolderName("http://h/p@q"), "h-p@q");
    EXPECT_EQ(LegacyFeedFolderName("http://me:pw@h/f"), "me:pw@h-f");
    EXPECT_EQ(AssignFeedFolders(data_, {"http://me:pw@h/f"}), (std::vector<std::string>{"h-f"}));
    fs::remove_all(data_);
    fs::create_directories(fs::path(data_) / "me:pw@h-f");
    EXPECT_EQ(AssignFeedFolders(data_, {"http://me:pw@h/f"}), (std::vector<std::string>{"me:pw@h-f"}));
    EXPECT_EQ(AssignFeedFolders(data_, {"http://me:pw@h/f"}), (std::vector<std::string>{"me:pw@h-f"}));
}

TEST_F(FeedFolders, AFolderWhoseFeedIsNoLongerListedGoesToTheNextWithoutItsValidators) {
    const auto old = AssignFeedFolders(data_, {"http://h/f"});
    for (const char* file : {"latest.xml", "lastmodified.txt", "etag.txt", "sentitems.xml"})
        WriteFile(fs::path(data_) / old[0] / file, "x");
    // The same feed over https: its records stay, the old server's validators go.
    EXPECT_EQ(AssignFeedFolders(data_, {"https://h/f"}), old);
    EXPECT_EQ(Owner(old[0]), "https://h/f");
    EXPECT_TRUE(fs::exists(fs::path(data_) / old[0] / "sentitems.xml"));
    EXPECT_FALSE(fs::exists(fs::path(data_) / old[0] / "etag.txt"));
    EXPECT_FALSE(fs::exists(fs::path(data_) / old[0] / "lastmodified.txt"));
}

}  // namespace

namespace {

TEST_F(FeedFolders, NoFeedIsEverGivenTheFolderOfQuillosOwnMessages) {
    // The report's store, with an earlier version's folder of that name beside it.
    fs::create_directories(fs::path(data_) / kFeedReportFolderName / "mail" / "new");
    for (const std::string url : {"http://quillo-feed-report", "http://me:pw@quillo-feed-report"}) {
        const auto names = AssignFeedFolders(data_, {url});
        EXPECT_NE(names[0], kFeedReportFolderName) << url;
        EXPECT_EQ(names[0].rfind("quillo-feed-report-", 0), 0u) << names[0];
        EXPECT_FALSE(fs::exists(fs::path(data_) / kFeedReportFolderName / kFeedUrlFile));
    }
}

TEST_F(FeedFolders, TheNewAddressOfAFeedThatMovedTakesItsFolderOnceTheOldOneIsNoLongerListed) {
    const std::string old = "http://old.test/feed";
    const std::string moved = "https://new.test/rss";
    const auto names = AssignFeedFolders(data_, {old});
    FetchState state;
    state.url = old;
    state.movedTo = moved;
    std::string error;
    ASSERT_TRUE(WriteFetchState(data_ + "/" + names[0] + "/", state, error)) << error;
    // Both listed: each keeps its own folder.
    const auto both = AssignFeedFolders(data_, {old, moved});
    EXPECT_EQ(both[0], names[0]);
    EXPECT_NE(both[1], names[0]);
    std::filesystem::remove_all(data_ + "/" + both[1]);
    // Only the new address: it takes the folder, and keeps it from then on.
    EXPECT_EQ(AssignFeedFolders(data_, {moved}), names);
    state.url = moved;
    state.movedTo.clear();
    ASSERT_TRUE(WriteFetchState(data_ + "/" + names[0] + "/", state, error)) << error;
    EXPECT_EQ(AssignFeedFolders(data_, {"http://third.test/", moved}), (std::vector<std::string>{"third.test-", names[0]}));
}

}  // namespace
