#include "SafeUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(SafeUrl, OnlyHttpHttpsAndMailtoAsABrowserReadsThemBecomeLinks) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"http://example.com/a?b=1&c=2#d", "http://example.com/a?b=1&c=2#d"},
        {"HTTPS://Example.com/", "https://Example.com/"},
        {"  \t\n https://example.com/x \r\n", "https://example.com/x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"MailTo:someone@example.com", "mailto:someone@example.com"},
        {"ht\ttp://example.com/", "http://example.com/"},
        {"http://exa\nmple.com/", "http://example.com/"},
        {"http://example.com/a\x01" "b", "http://example.com/a%01b"},
        // A user name before the host is for the feed's server, or a trick to make
        // another host look trusted: either way it is not linked.
        {"http://user:secret@example.com/", "http://example.com/"},
        {"https://trusted.example@evil.example/", "https://evil.example/"},
        // What a browser would run or load is no link.
        {"javascript:alert(1)", std::nullopt},
        {"JaVaScRiPt:alert(1)", std::nullopt},
        {"\x01javascript:alert(8)", std::nullopt},
        {"\x0e\x1f javascript:alert(8)", std::nullopt},
        {"jav\tascript:alert(1)", std::nullopt},
        {"java\r\nscript:alert(1)", std::nullopt},
        {"vbscript:msgbox(1)", std::nullopt},
        {"data:text/html,<script>alert(1)</script>", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"httpx://example.com/", std::nullopt},
        {"java\x01script:alert(1)", std::nullopt},
        // Without a scheme a URL would be read against whatever the reader's page is.
        {"/relative/path", std::nullopt},
        {"//example.com/", std::nullopt},
        {"#fragment", std::nullopt},
        {"javascript&colon;alert(1)", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"http", std::nullopt},
        {"1http://example.com/", std::nullopt},
    };
    for (const auto& [url, safe] : cases) EXPECT_EQ(SafeLinkUrl(url), safe) << url;
}

TEST(SafeUrl, CredentialsLeaveTheAuthorityAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:secret@host.example/feed.xml", "http://host.example/feed.xml"},
        {"https://user@host.example:8443/a?b=c", "https://host.example:8443/a?b=c"},
        {"http://us%40er:p@ss@host.example/", "http://host.example/"},
        {"http://user:secret@host.example", "http://host.example"},
        {"http://user:secret@host.example\\x", "http://host.example\\x"},
        // An @ after the authority belongs to the path or the query.
        {"http://host.example/a@b?c=d@e#f@g", "http://host.example/a@b?c=d@e#f@g"},
        {"http://host.example/", "http://host.example/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(UrlWithoutCredentials(url), shown) << url;
}

}  // namespace
