// The bytes of the web requests, built before anything is sent: addresses, the field encoding,
// the multipart body (compared with a body written by hand), the request of each method, and
// the title's repetition count.

#include "FormBody.h"
#include "HtmlScan.h"
#include "THTTPConnectionBase.h"
#include "WebAddress.h"
#include "WebUpload.h"

#include "CrashTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace crashreport;

TEST(WebAddress, PartsDefaultsAndBasePath)
{
    struct Case {
        const char *text;
        const char *scheme, *user, *password, *host;
        int port;
        const char *path, *basePath;
    };
    const Case cases[] = {
        { "http://tracker.example/mantis", "http", "", "", "tracker.example", 80, "/mantis", "/mantis/" },
        { "https://tracker.example/mantis/", "https", "", "", "tracker.example", 443, "/mantis/", "/mantis/" },
        { "HTTPS://Tracker.example:8443/a/b?x=1&y=2", "https", "", "", "Tracker.example", 8443, "/a/b?x=1&y=2", "/a/b/" },
        { "http://ada:s%40cret@host:81", "http", "ada", "s@cret", "host", 81, "/", "/" },
        { "host.example/upload.php", "http", "", "", "host.example", 80, "/upload.php", "/upload.php/" },
        { "ftp://u:p@files.example/incoming/crash", "ftp", "u", "p", "files.example", 21, "/incoming/crash",
          "/incoming/crash/" },
        { "http://[::1]:8080/x", "http", "", "", "[::1]", 8080, "/x", "/x/" },
        { "http://host?only=query", "http", "", "", "host", 80, "/?only=query", "/" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TWebAddress a = ParseWebAddress(c.text);
        EXPECT_TRUE(a.valid);
        EXPECT_EQ(a.scheme, c.scheme);
        EXPECT_EQ(a.userName, c.user);
        EXPECT_EQ(a.password, c.password);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.path, c.path);
        EXPECT_EQ(a.basePath, c.basePath);
    }
    EXPECT_TRUE(ParseWebAddress("https://h/").secure());
    EXPECT_FALSE(ParseWebAddress("http://h/").secure());
    for (const char *bad : { "", "http://", "http://host:0/", "http://host:65536/", "http://host:8o/", "http://[::1/" })
        EXPECT_FALSE(ParseWebAddress(bad).valid) << bad;
}

TEST(WebAddress, ProxyTextAndItsDefaultPort)
{
    EXPECT_FALSE(ProxyTextInUse(""));
    EXPECT_FALSE(ProxyTextInUse(":8080"));
    EXPECT_TRUE(ProxyTextInUse("proxy"));
    const TWebAddress plain = ParseProxyText("proxy.lan");
    EXPECT_EQ(plain.host, "proxy.lan");
    EXPECT_EQ(plain.port, 8080);
    const TWebAddress full = ParseProxyText("bob:pw@proxy.lan:3128");
    EXPECT_EQ(full.userName, "bob");
    EXPECT_EQ(full.password, "pw");
    EXPECT_EQ(full.port, 3128);
}

TEST(WebForm, ValuesKeepOnlyLettersAndDigits)
{
    EXPECT_EQ(EncodeFormValue("a b"), "a%20b");
    EXPECT_EQ(EncodeFormValue("AZaz09"), "AZaz09");
    EXPECT_EQ(EncodeFormValue("-_.~+&=%/"), "%2D%5F%2E%7E%2B%26%3D%25%2F");
    EXPECT_EQ(EncodeFormValue("\xC3\xA4\n"), "%C3%A4%0A");
    EXPECT_EQ(EncodeFormValue(std::string("\0", 1)), "%00");
    EXPECT_EQ(BuildFormQuery({ { "search", "EAccessViolation (A1)" }, { "type", "1" }, { "empty", "" } }),
              "search=EAccessViolation%20%28A1%29&type=1&empty=");
    EXPECT_EQ(MakeMultipartBoundary(0, 0xABCD, 65535), "---------------------------0000ABCDFFFF");
    const std::string random = RandomMultipartBoundary();
    EXPECT_EQ(random.size(), 39u);
    EXPECT_EQ(random.find_first_not_of("0123456789ABCDEF", 27), std::string::npos);
}

TEST(WebForm, MultipartBodyByteForByte)
{
    crashreport::testing::CrashTempFolder dir;
    std::ofstream(dir.file("BugReport.zip"), std::ios::binary) << std::string("PK\x03\x04\0\r\n", 7);
    const std::string body = BuildMultipartBody(
        "---------------------------00010002FFFF", { { "project", "Vetu" }, { "note", "two\r\nlines" } },
        { { "cr_upload_file_1", dir.file("BugReport.zip"), {} },
          { "cr_upload_file_2", dir.file("missing.txt"), {} },
          { "data", dir.file("BugReport.zip"), "odd\"name\r\n.zip" } });
    const std::string expected = "-----------------------------00010002FFFF\r\n"
                                 "Content-Disposition: form-data; name=\"project\";\r\n\r\nVetu\r\n"
                                 "-----------------------------00010002FFFF\r\n"
                                 "Content-Disposition: form-data; name=\"note\";\r\n\r\ntwo\r\nlines\r\n"
                                 "-----------------------------00010002FFFF\r\n"
                                 "Content-Disposition: form-data; name=\"cr_upload_file_1\"; filename=\"BugReport.zip\";\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n"
                                 + std::string("PK\x03\x04\0\r\n", 7) + "\r\n"
                                 "-----------------------------00010002FFFF\r\n"
                                 "Content-Disposition: form-data; name=\"cr_upload_file_2\"; filename=\"\";\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n\r\n"
                                 "-----------------------------00010002FFFF\r\n"
                                 "Content-Disposition: form-data; name=\"data\"; filename=\"odd_name__.zip\";\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n"
                                 + std::string("PK\x03\x04\0\r\n", 7) + "\r\n"
                                 "-----------------------------00010002FFFF--\r\n";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(UploadFormFiles({ "/a/x.zip", "/b/y.png" })[1].fieldName, "cr_upload_file_2");
}

TEST(WebForm, RequestOfEachMethod)
{
    THTTPConnectionBase c("http://ada:pw@tracker.example:8080/bugs?dropped=1", "");
    c.setPage("buglist.cgi", THTTPMethod::Get);
    c.addField("content", "a b");
    c.addField("order", "x");
    TWebRequest get = c.buildRequest("B");
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.url, "http://tracker.example:8080/bugs/buglist.cgi?content=a%20b&order=x");
    EXPECT_TRUE(get.body.empty());
    ASSERT_EQ(get.headers.size(), 1u);
    EXPECT_EQ(get.headers[0], "Authorization: Basic YWRhOnB3");

    c.setPage("default.asp?pre=preSearch", THTTPMethod::Get);
    c.addField("q", "1");
    EXPECT_EQ(c.buildRequest("B").url, "http://tracker.example:8080/bugs/default.asp?pre=preSearch&q=1");

    c.setPage("login.php", THTTPMethod::PostForm);
    c.addField("username", "ada meter");
    const TWebRequest form = c.buildRequest("B");
    EXPECT_EQ(form.method, "POST");
    EXPECT_EQ(form.url, "http://tracker.example:8080/bugs/login.php");
    EXPECT_EQ(form.body, "username=ada%20meter");
    EXPECT_EQ(form.headers[0], "Content-Type: application/x-www-form-urlencoded");

    c.setPage("bug_report.php", THTTPMethod::PostMultipart);
    c.addField("summary", "t");
    const TWebRequest multi = c.buildRequest("---------------------------000000000000");
    EXPECT_EQ(multi.headers[0], "Content-Type: multipart/form-data; boundary=---------------------------000000000000");
    EXPECT_TRUE(multi.body.ends_with("\r\n-----------------------------000000000000--\r\n"));

    THTTPConnectionBase anonymous("https://tracker.example", ":8080");
    EXPECT_FALSE(anonymous.useProxy());
    EXPECT_EQ(anonymous.address().port, 443);
    anonymous.setPage("x", THTTPMethod::Get);
    EXPECT_TRUE(anonymous.buildRequest("B").headers.empty());
    THTTPConnectionBase proxied("http://t.example/", "bob:pw@proxy.lan");
    EXPECT_TRUE(proxied.useProxy());
    EXPECT_EQ(proxied.proxy().port, 8080);
    EXPECT_FALSE(THTTPConnectionBase("http://tracker/", "proxy.lan").useProxy()); // a local name
    EXPECT_FALSE(THTTPConnectionBase("http://localhost:8080/", "proxy.lan").useProxy());
    EXPECT_TRUE(THTTPConnectionBase("http://127.0.0.1/", "proxy.lan").useProxy());
}

TEST(WebForm, RepetitionCountInTheTitle)
{
    struct Case {
        const char *title;
        const char *counted;
    };
    const Case cases[] = {
        { "[v1.2.0 - 1]: EAccessViolation (0A1B)", "[v1.2.0 - 2]: EAccessViolation (0A1B)" },
        { "[v1.2.0 - 9]: E (X)", "[v1.2.0 - 10]: E (X)" },
        { "[v1 - 41", "[v1 - 42" },
        { "[v1 - x]: no number", "[v1 - x]: no number" },
        { "[v1 - ]: empty", "[v1 - ]: empty" },
        { "no dash at all", "no dash at all" },
        { "", "" },
        { "[v1 - 99999999999999999999]: too long", "[v1 - 99999999999999999999]: too long" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountTitleRepetition(c.title), c.counted) << c.title;
    EXPECT_EQ(TitleRepetition("[v1 - 7]: x"), 7u);
    EXPECT_FALSE(TitleRepetition("[v1]: x").has_value());
}
