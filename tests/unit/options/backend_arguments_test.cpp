// The real backend behind the package's device URIs, and what it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/backend_arguments.h"

namespace {

TEST(BackendArguments, RealBackendOfADeviceUri) {
    const struct {
        // With an empty scheme the row must give no backend at all, and real_uri is not looked at.
        std::string device_uri, scheme, real_uri;  // scheme empty: none
    } cases[] = {
        {"qvpdf:/socket://printer:9100", "socket", "socket://printer:9100"},
        {"qvpdf:/ipps://user:pw@printer/ipp/print", "ipps", "ipps://user:pw@printer/ipp/print"},
        {"qvpdf:/lpd://printer/queue?reserve=none", "lpd", "lpd://printer/queue?reserve=none"},
        {"qvpdf:/cups-pdf:/", "cups-pdf", "cups-pdf:/"},
        {"qvpdf:/usb://Maker/Model?serial=1", "usb", "usb://Maker/Model?serial=1"},
        // No path, no dot, nothing but a name in the backend folder.
        {"qvpdf:/../filter/qvpdf:x", "", ""},
        {"qvpdf:/./socket://printer", "", ""},
        {"qvpdf:/so.cket://printer", "", ""},
        {"qvpdf:/sock/et://printer", "", ""},
        {"qvpdf:/-socket://printer", "", ""},
        {"qvpdf:/:socket", "", ""},
        {"qvpdf:/socket", "", ""},
        // Never itself, whatever the case.
        {"qvpdf:/qvpdf:/socket://printer", "", ""},
        {"qvpdf:/QVPDF:/socket://printer", "", ""},
        {"qvpdf://socket://printer", "", ""},
        {"qvpdf:socket://printer", "", ""},
        {"qvpdf:/", "", ""},
        {"socket://printer:9100", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<RealBackend> real = real_backend_of(c.device_uri);
        if (c.scheme.empty()) {
            EXPECT_FALSE(real) << c.device_uri;
            continue;
        }
        // An ASSERT, because the next two lines dereference the optional; a miss here ends the
        // test and leaves the later rows unchecked.
        ASSERT_TRUE(real) << c.device_uri;
        EXPECT_EQ(real->scheme, c.scheme) << c.device_uri;
        EXPECT_EQ(real->device_uri, c.real_uri) << c.device_uri;
    }
}

// Credentials end at the last @ before the path, so "dom;user:p@ss@server" loses everything up to
// its second @. The @ in "queue?user=a@b" comes after the host and stays.
TEST(BackendArguments, UriShownWithoutCredentials) {
    const struct {
        std::string uri, shown;
    } cases[] = {
        {"ipps://user:pw@printer/ipp/print", "ipps://printer/ipp/print"},
        {"smb://dom;user:p@ss@server/queue", "smb://server/queue"},
        {"socket://printer:9100", "socket://printer:9100"},
        {"lpd://printer/queue?user=a@b", "lpd://printer/queue?user=a@b"},
        {"cups-pdf:/", "cups-pdf:/"},
    };
    for (const auto& c : cases) EXPECT_EQ(uri_without_credentials(c.uri), c.shown) << c.uri;
}

// The job's arguments pass through but for the URI and the secrets; the
// job's file, when the scheduler names one, as well.
TEST(BackendArguments, RealBackendStartedWithoutSecrets) {
    // The password sits in the backend's own URI, so the expected first argument, which lacks it,
    // shows that the credentials are dropped on the way into the argument list.
    const RealBackend backend{"ipp", "ipp://user:pw@printer/ipp/print"};
    // The order is that of a CUPS backend's arguments: URI, job number, user, title, copies,
    // options and, optionally, the file.
    const char* const with_file[] = {"qvpdf:/ipp://printer/ipp/print", "42", "alice", "report", "1",
                                     "QVJobType=Secure QVPin=Custom.24680 QVHoldKey=E+*Bj Duplex=None", "/spool/d42"};
    EXPECT_EQ(real_backend_arguments(backend, 7, with_file),
              (std::vector<std::string>{"ipp://printer/ipp/print", "42", "alice", "report", "1",
                                        "QVJobType=Secure Duplex=None", "/spool/d42"}));
    // A count of 6 ends the list at the options, so the file name still present in the array must
    // not be picked up.
    EXPECT_EQ(real_backend_arguments(backend, 6, with_file).size(), 6u);
}

}  // namespace
