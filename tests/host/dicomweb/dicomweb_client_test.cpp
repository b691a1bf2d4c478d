// The DICOMweb client against a scripted server: what it sends, and every
// kind of answer it must refuse with one clear line and bounded memory.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "dicomweb_client.hpp"
#include "dicomweb_credentials.hpp"
#include "dicomweb_error.hpp"
#include "support/fake_archive.hpp"
#include "media_type.hpp"
#include "multipart_related.hpp"

namespace lesion::host {
namespace {

using test::FakeArchive;
using test::FakeRequest;

const std::string kStudy = "1.2.3.4", kSeries = "1.2.3.4.5", kInstance = "1.2.3.4.5.6";

// A stand-in for a DICOM file: the preamble, DICM, and some bytes.
std::string FakeDicom() { return std::string(128, '\0') + "DICM" + std::string(1000, 'x'); }

DicomWebSettings Quick(const std::string& url) {
    DicomWebSettings s;
    s.url = url;
    s.retries = 2;
    s.retryDelay = std::chrono::milliseconds(10);
    s.timeout = std::chrono::milliseconds(3000);
    s.maxInstanceBytes = std::size_t{4} << 20;
    s.maxAnswerBytes = std::size_t{1} << 20;
    return s;
}

// The resident peak of this process in MiB (VmHWM), reset first by ResetPeak.
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(MultipartRelated, PartsComeBackAsMadeAndCutBodiesAreRefused) {
    const std::vector<std::string> parts{FakeDicom(), "--not-a-boundary\r\n\r\n--", ""};
    const MultipartBody made = MakeMultipartRelated(parts, "application/dicom");
    EXPECT_EQ(ParseMediaType(made.contentType).Parameter("type"), "application/dicom");
    const auto parsed = ParseMultipartRelated(made.contentType, made.body);
    ASSERT_EQ(parsed.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parsed[i].bytes, parts[i]);
        EXPECT_EQ(parsed[i].contentType, "application/dicom");
    }
    // A preamble before the first boundary, a part without headers, a
    // quoted boundary with padding after it.
    const auto loose = ParseMultipartRelated("Multipart/Related; boundary=\"b 1\"",
                                             "preamble\r\n--b 1  \r\n\r\nAB\r\n--b 1--");
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose[0].bytes, "AB");

    struct Case {
        const char* what;
        std::string contentType, body;
    };
    const std::string type = "multipart/related; type=\"application/dicom\"; boundary=B";
    for (const Case& c : std::vector<Case>{
             {"no closing boundary", type, "--B\r\nContent-Type: application/dicom\r\n\r\nDICM..."},
             {"cut in the headers", type, "--B\r\nContent-Type: appli"},
             {"cut after a boundary", type, "--B"},
             {"no part at all", type, "--B--\r\n"},
             {"the boundary never occurs", type, "DICM"},
             {"no boundary parameter", "multipart/related; type=\"application/dicom\"", "--B\r\n\r\nx\r\n--B--"},
             {"not multipart", "application/dicom", "DICM"},
         }) {
        try {
            ParseMultipartRelated(c.contentType, c.body);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const DicomWebError& e) {
            EXPECT_EQ(e.failure(), DicomWebFailure::kBadAnswer) << c.what;
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.what;
        }
    }
}

TEST(DicomWebCredentials, SchemesParseAndMistakesNeverQuoteTheSecret) {
    const DicomWebCredentials basic = ParseDicomWebCredentials("# archive\n\nBasic  alice:pa:ss word \n", "f");
    EXPECT_EQ(basic.scheme, DicomWebCredentials::Scheme::kBasic);
    EXPECT_EQ(basic.user, "alice");
    EXPECT_EQ(basic.password, "pa:ss word");
    const DicomWebCredentials bearer = ParseDicomWebCredentials("bearer abc.def", "f");
    EXPECT_EQ(bearer.scheme, DicomWebCredentials::Scheme::kBearer);
    EXPECT_EQ(bearer.token, "abc.def");
    for (const char* text : {"", "# only a comment", "basic s3cr3t", "basic :s3cr3t", "bearer", "bearer s3cr3t more",
                             "token s3cr3t"}) {
        try {
            ParseDicomWebCredentials(text, "the file");
            ADD_FAILURE() << text << ": accepted";
        } catch (const DicomWebError& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("the file"), std::string::npos) << e.what();
        }
    }
}

TEST(DicomWebClient, AddressesAndUidsAreCheckedBeforeAnythingIsSent) {
    FakeArchive archive([](const FakeRequest&, int fd) { FakeArchive::Answer(fd, 200, "application/dicom+json", "[]"); });
    for (const std::string url : {"ftp://127.0.0.1/dicom-web", "http://user:pw@127.0.0.1/dicom-web", "not a url",
                                  "http://127.0.0.1/dicom-web?x=1"}) {
        try {
            DicomWebClient{Quick(url)};
            ADD_FAILURE() << url << ": accepted";
        } catch (const DicomWebError& e) {
            EXPECT_EQ(e.failure(), DicomWebFailure::kAddress) << url;
            EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos) << e.what();
        }
    }
    DicomWebClient client(Quick(archive.url("/dicom-web/")));
    EXPECT_EQ(client.url(), archive.url("/dicom-web"));
    for (const std::string& uid : std::vector<std::string>{"../../x", "1.2.3/../4", "1..2", "01.2", "", std::string(65, '1')})
        EXPECT_THROW(client.RetrieveInstance(kStudy, kSeries, uid), DicomWebError) << uid;
    EXPECT_TRUE(archive.requests().empty());
}

TEST(DicomWebClient, RequestsCarryTheQueryTheAcceptedTypeAndTheCredentials) {
    FakeArchive archive([](const FakeRequest& r, int fd) {
        if (r.target.find("/instances/") != std::string::npos) {
            const MultipartBody m = MakeMultipartRelated({FakeDicom()}, "application/dicom");
            FakeArchive::Answer(fd, 200, m.contentType, m.body);
        } else {
            FakeArchive::Answer(fd, 200, "application/dicom+json",
                                R"([{"0020000D":{"vr":"UI","Value":["1.2.3.4"]},"00100010":{"vr":"PN","Value":[{"Alphabetic":"Doe^Jane"}]},)"
                                R"("00201208":{"vr":"IS","Value":["7"]},"00080061":{"vr":"CS","Value":["US","SR"]}}])");
        }
    });
    DicomWebSettings s = Quick(archive.url());
    s.credentials = ParseDicomWebCredentials("basic tester:secret", "f");
    DicomWebClient client(s);
    StudyQuery q;
    q.patientId = "LC 1&2";
    q.patientName = "Doe*^J?";
    q.studyDate = "20240101-20240131";
    const auto studies = client.SearchStudies(q);
    ASSERT_EQ(studies.size(), 1u);
    EXPECT_EQ(studies[0].patientName, "Doe^Jane");
    EXPECT_EQ(studies[0].instanceCount, 7);
    EXPECT_EQ(studies[0].modalities, (std::vector<std::string>{"US", "SR"}));
    EXPECT_EQ(client.RetrieveInstance(kStudy, kSeries, kInstance), FakeDicom());

    DicomWebSettings b = Quick(archive.url());
    b.credentials = ParseDicomWebCredentials("bearer tok.en", "f");
    DicomWebClient{b}.SearchStudies({});

    const auto requests = archive.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string& search = requests[0].target;
    EXPECT_EQ(search.rfind("/dicom-web/studies?", 0), 0u) << search;
    for (const char* part : {"PatientID=LC%201%262", "PatientName=Doe*^J?&", "StudyDate=20240101-20240131",
                             "ModalitiesInStudy=US", "limit=100"})
        EXPECT_NE(search.find(part), std::string::npos) << part << " in " << search;
    EXPECT_NE(requests[0].head.find("Accept: application/dicom+json"), std::string::npos);
    EXPECT_NE(requests[0].head.find("Authorization: Basic dGVzdGVyOnNlY3JldA=="), std::string::npos);
    EXPECT_EQ(requests[1].target, "/dicom-web/studies/1.2.3.4/series/1.2.3.4.5/instances/1.2.3.4.5.6");
    EXPECT_NE(requests[1].head.find("Accept: multipart/related; type=\"application/dicom\""), std::string::npos);
    EXPECT_NE(requests[2].head.find("Authorization: Bearer tok.en"), std::string::npos);
}

// Answers no archive should send. Each is one line naming what is wrong;
// none costs more memory than the bound; the endless ones end.
TEST(DicomWebClient, HostileAnswersAreRefusedWithBoundedMemory) {
    FakeArchive elsewhere([](const FakeRequest&, int fd) { FakeArchive::Answer(fd, 200, "application/dicom", FakeDicom()); });
    const std::string dicomParts = "multipart/related; type=\"application/dicom\"; boundary=B";
    struct Case {
        const char* what;
        std::function<void(int fd)> answer;
        DicomWebFailure failure;
        const char* says;
        bool search;  // a QIDO search, else a WADO retrieval
    };
    const std::vector<Case> cases{
        {"wrong content type", [](int fd) { FakeArchive::Answer(fd, 200, "text/html", "<html>login</html>"); },
         DicomWebFailure::kBadAnswer, "text/html, not multipart/related", false},
        {"a part of another type",
         [&](int fd) { FakeArchive::Answer(fd, 200, dicomParts, "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n--B--"); },
         DicomWebFailure::kBadAnswer, "text/plain, not application/dicom", false},
        {"truncated multipart",
         [&](int fd) {
             FakeArchive::Answer(fd, 200, dicomParts, "--B\r\nContent-Type: application/dicom\r\n\r\n" + FakeDicom());
         },
         DicomWebFailure::kBadAnswer, "truncated", false},
        {"a body cut short of its length",
         [&](int fd) {
             FakeArchive::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + dicomParts +
                                       "\r\nContent-Length: 5000\r\n\r\n--B\r\n\r\nDICM");
         },
         DicomWebFailure::kConnection, "closed before the answer was complete", false},
        {"an endless stream",
         [&](int fd) {
             FakeArchive::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + dicomParts + "\r\n\r\n--B\r\n\r\n");
             const std::string chunk(1 << 16, 'x');
             for (int i = 0; i < (1 << 14) && FakeArchive::Send(fd, chunk); ++i) {
             }
         },
         DicomWebFailure::kTooLarge, "past the limit of 4 MiB", false},
        {"10 GB declared",
         [&](int fd) {
             FakeArchive::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + dicomParts +
                                       "\r\nContent-Length: 10737418240\r\n\r\n--B\r\n\r\n");
             const std::string chunk(1 << 16, 'x');
             for (int i = 0; i < 64 && FakeArchive::Send(fd, chunk); ++i) {
             }
         },
         DicomWebFailure::kTooLarge, "declares 10737418240 bytes", false},
        {"a length beyond 64 bits",
         [&](int fd) {
             FakeArchive::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + dicomParts +
                                       "\r\nContent-Length: 184467440737095516160\r\n\r\n");
         },
         DicomWebFailure::kTooLarge, "declares", false},
        {"a redirect to another host",
         [&](int fd) { FakeArchive::Answer(fd, 302, "text/plain", "", "Location: " + elsewhere.url("/steal") + "\r\n"); },
         DicomWebFailure::kRedirect, "(another host)", false},
        {"invalid JSON", [](int fd) { FakeArchive::Answer(fd, 200, "application/dicom+json", "[{\"0020000D\": {"); },
         DicomWebFailure::kBadAnswer, "not valid JSON", true},
        {"deep nesting",
         [](int fd) { FakeArchive::Answer(fd, 200, "application/dicom+json", std::string(100000, '[')); },
         DicomWebFailure::kBadAnswer, "nests deeper than 64", true},
        {"JSON that is no data set", [](int fd) { FakeArchive::Answer(fd, 200, "application/json", "\"studies\""); },
         DicomWebFailure::kBadAnswer, "not an array", true},
        {"a study with a path for its UID",
         [](int fd) {
             FakeArchive::Answer(fd, 200, "application/dicom+json", R"([{"0020000D":{"vr":"UI","Value":["../../x"]}}])");
         },
         DicomWebFailure::kBadAnswer, "without a valid UID", true},
        {"search answered as HTML", [](int fd) { FakeArchive::Answer(fd, 200, "text/html", "[]"); },
         DicomWebFailure::kBadAnswer, "not application/dicom+json", true},
        {"an endless error page",
         [](int fd) {
             FakeArchive::Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n");
             const std::string chunk(1 << 16, 'x');
             for (int i = 0; i < (1 << 14) && FakeArchive::Send(fd, chunk); ++i) {
             }
         },
         DicomWebFailure::kStatus, "answered 404 Not Found", false},
    };
    for (const Case& c : cases) {
        FakeArchive archive([&](const FakeRequest&, int fd) { c.answer(fd); });
        DicomWebClient client(Quick(archive.url()));
        ResetPeak();
        const double before = PeakMiB();
        try {
            if (c.search)
                client.SearchStudies({});
            else
                client.RetrieveInstance(kStudy, kSeries, kInstance);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const DicomWebError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.failure(), c.failure) << c.what << ": " << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
        }
        // The retrieval bound is 4 MiB: the endless and the declared
        // gigabytes must not be read into memory.
        EXPECT_LT(PeakMiB() - before, 24.0) << c.what;
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "the redirect was followed";
}

TEST(DicomWebClient, RetriesOnlyWhatMayPassAndSaysHowOften) {
    int calls = 0;
    std::vector<int> statuses;
    FakeArchive archive([&](const FakeRequest&, int fd) {
        const int status = statuses[std::min<std::size_t>(calls++, statuses.size() - 1)];
        FakeArchive::Answer(fd, status, "application/dicom+json", status == 200 ? "[]" : "{\"error\": 1}");
    });
    struct Case {
        std::vector<int> statuses;
        int calls;
        bool passes;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{{{503, 502, 200}, 3, true, ""},
                                           {{500}, 3, false, "answered 500 Scripted (3 attempts)"},
                                           {{504, 404}, 2, false, "answered 404 Scripted (2 attempts)"},
                                           {{404}, 1, false, "answered 404 Scripted"},
                                           {{501}, 1, false, "answered 501"},
                                           {{401}, 1, false, "answered 401"}}) {
        calls = 0;
        statuses = c.statuses;
        DicomWebClient client(Quick(archive.url()));
        try {
            client.SearchSeries(kStudy);
            EXPECT_TRUE(c.passes) << c.statuses.front();
        } catch (const DicomWebError& e) {
            EXPECT_FALSE(c.passes) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(e.status(), c.statuses.back());
        }
        EXPECT_EQ(calls, c.calls) << c.statuses.front();
    }
}

TEST(DicomWebClient, NoServerAndASilentServerFailWithinTheirBounds) {
    int port;
    {
        FakeArchive gone([](const FakeRequest&, int) {});
        port = std::atoi(gone.url().c_str() + std::string("http://127.0.0.1:").size());
    }
    DicomWebClient refused(Quick("http://127.0.0.1:" + std::to_string(port) + "/dicom-web"));
    try {
        refused.SearchSeries(kStudy);
        ADD_FAILURE() << "no server, yet an answer";
    } catch (const DicomWebError& e) {
        EXPECT_EQ(e.failure(), DicomWebFailure::kConnection) << e.what();
        EXPECT_NE(std::string(e.what()).find("(3 attempts)"), std::string::npos) << e.what();
        EXPECT_EQ(e.status(), 0);
    }
    FakeArchive silent([](const FakeRequest&, int) { std::this_thread::sleep_for(std::chrono::milliseconds(900)); });
    DicomWebSettings s = Quick(silent.url());
    s.timeout = std::chrono::milliseconds(300);
    s.retries = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        DicomWebClient(s).SearchSeries(kStudy);
        ADD_FAILURE() << "a silent server, yet an answer";
    } catch (const DicomWebError& e) {
        EXPECT_EQ(e.failure(), DicomWebFailure::kTimeout) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST(DicomWebClient, StoreSendsOnePartAnInstanceAndReportsRefusals) {
    std::string reply;
    long status = 200;
    FakeArchive archive([&](const FakeRequest&, int fd) { FakeArchive::Answer(fd, status, "application/dicom+json", reply); });
    DicomWebClient client(Quick(archive.url()));
    const std::string item = R"({"00081150":{"vr":"UI","Value":["1.2.840.10008.5.1.4.1.1.66.4"]},"00081155":{"vr":"UI","Value":["9.8.7"]})";
    reply = R"({"00081199":{"vr":"SQ","Value":[)" + item + "}]}}";
    // Reason 0x0111: the archive holds it already, which a store of the same
    // result must count as stored.
    const std::string duplicate = R"({"00081198":{"vr":"SQ","Value":[)" + item +
                                  R"(,"00081197":{"vr":"US","Value":[273]}}]}})";
    StoreOutcome stored = client.Store({FakeDicom(), FakeDicom() + "2"}, kStudy);
    ASSERT_EQ(stored.stored.size(), 1u);
    EXPECT_EQ(stored.stored[0].sopInstanceUid, "9.8.7");
    const FakeRequest sent = archive.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/dicom-web/studies/1.2.3.4");
    const auto contentType = sent.head.substr(sent.head.find("Content-Type: ") + 14);
    const auto parts = ParseMultipartRelated(contentType.substr(0, contentType.find("\r\n")), sent.body);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].bytes, FakeDicom() + "2");

    reply = duplicate;
    status = 409;
    EXPECT_EQ(client.Store({FakeDicom()}, kStudy).stored.size(), 1u);
    reply = R"({"00081198":{"vr":"SQ","Value":[)" + item + R"(,"00081197":{"vr":"US","Value":[49442]}}]}})";
    try {
        client.Store({FakeDicom()}, kStudy);
        ADD_FAILURE() << "a refusal taken for a store";
    } catch (const DicomWebError& e) {
        EXPECT_NE(std::string(e.what()).find("refused 9.8.7 (reason 0xC122)"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace lesion::host
