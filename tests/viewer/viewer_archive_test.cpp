// The viewer's study browser API in front of a scripted archive: what the
// page's searches become, what the page learns (the archive's answers, never
// its address or credentials), and the statuses of the archive's failures.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dicomweb_credentials.hpp"
#include "raw_http.hpp"
#include "support/fake_archive.hpp"
#include "viewer_server.hpp"

namespace {

using lesion::test::FakeArchive;
using lesion::test::FakeRequest;
using namespace lesion::test::raw_http;

const char* const kStudy = R"([{"0020000D":{"vr":"UI","Value":["1.2.3"]},"00100010":{"vr":"PN","Value":[{"Alphabetic":"Doe^Jane"}]},)"
                           R"("00100020":{"vr":"LO","Value":["P1"]},"00080020":{"vr":"DA","Value":["20240102"]}}])";

class Viewer {
public:
    explicit Viewer(std::optional<lesion::host::DicomWebSettings> archive) {
        lesion::viewer::ViewerOptions o;
        o.port = 0;
        o.archive = std::move(archive);
        server_.emplace(o);
        port_ = server_->Bind();
        thread_ = std::thread([this] { server_->Serve(); });
    }
    ~Viewer() {
        server_->Stop();
        thread_.join();
    }
    Reply Get(const std::string& target) const { return Exchange(port_, Request("GET", target)); }
    Reply Post(const std::string& target) const { return Exchange(port_, Request("POST", target)); }

private:
    std::optional<lesion::viewer::ViewerServer> server_;
    int port_ = 0;
    std::thread thread_;
};

lesion::host::DicomWebSettings SettingsOf(const FakeArchive& archive) {
    lesion::host::DicomWebSettings s;
    s.url = archive.url();
    s.credentials = lesion::host::ParseDicomWebCredentials("basic viewer:s3cr3t", "test");
    s.retries = 0;
    s.timeout = std::chrono::milliseconds(2000);
    return s;
}

TEST(ViewerArchive, WithoutAnArchiveThePageOffersNoBrowser) {
    const Viewer viewer(std::nullopt);
    const Reply enabled = viewer.Get("/api/archive");
    ASSERT_EQ(enabled.status, 200);
    EXPECT_EQ(nlohmann::json::parse(enabled.body), (nlohmann::json{{"enabled", false}}));
    EXPECT_EQ(viewer.Get("/api/archive/studies").status, 404);
}

TEST(ViewerArchive, SearchesBecomeQueriesAndThePageNeverSeesTheArchive) {
    std::string answer = kStudy;
    int status = 200;
    FakeArchive archive([&](const FakeRequest&, int fd) { FakeArchive::Answer(fd, status, "application/dicom+json", answer); });
    const Viewer viewer(SettingsOf(archive));
    EXPECT_EQ(nlohmann::json::parse(viewer.Get("/api/archive").body)["enabled"], true);

    struct Case {
        std::string query;
        const char* sent;  // in the archive's query
    };
    for (const Case& c : {Case{"patient_name=Doe", "PatientName=Doe*"}, Case{"patient_name=D%3Fe", "PatientName=D?e&"},
                          Case{"patient_id=P1", "PatientID=P1&"},
                          Case{"date_from=2024-01-02&date_to=2024-01-31", "StudyDate=20240102-20240131"},
                          Case{"date_from=2024-01-02", "StudyDate=20240102-&"},
                          Case{"date_from=20240102&date_to=20240102", "StudyDate=20240102&"}}) {
        const Reply reply = viewer.Get("/api/archive/studies?" + c.query);
        ASSERT_EQ(reply.status, 200) << c.query << ": " << reply.body;
        const std::string sent = archive.requests().back().target + "&";
        EXPECT_NE(sent.find(c.sent), std::string::npos) << c.query << " sent " << sent;
        EXPECT_NE(sent.find("ModalitiesInStudy=US"), std::string::npos) << sent;
        const auto studies = nlohmann::json::parse(reply.body);
        ASSERT_EQ(studies.size(), 1u);
        EXPECT_EQ(studies[0]["study_uid"], "1.2.3");
        EXPECT_EQ(studies[0]["patient_name"], "Doe^Jane");
        EXPECT_EQ(studies[0]["instances"], nullptr);
    }
    EXPECT_NE(archive.requests().back().head.find("Authorization: Basic"), std::string::npos);

    // Refused before the archive is asked.
    const std::size_t asked = archive.requests().size();
    for (const char* bad : {"/api/archive/studies?date_from=2024-13", "/api/archive/series?study=1.2/../3",
                            "/api/archive/series", "/api/archive/series?study=1.2&study=1.3"})
        EXPECT_EQ(viewer.Get(bad).status, 400) << bad;
    EXPECT_EQ(viewer.Post("/api/archive/studies").status, 405);
    EXPECT_EQ(viewer.Get("/api/archive/store?study=1.2.3").status, 405);
    EXPECT_EQ(archive.requests().size(), asked);

    // The archive's failures keep their meaning; no message names the
    // archive's address or its credentials.
    struct Failure {
        int archiveStatus;
        const char* target;
        int status;
    };
    answer = "{}";
    for (const Failure& f : {Failure{404, "/api/archive/instance?study=1.2&series=1.3&instance=1.4", 404},
                             Failure{500, "/api/archive/series?study=1.2", 502},
                             Failure{401, "/api/archive/studies", 502},
                             Failure{404, "/api/archive/thumbnail?study=1.2&series=1.3&instance=1.4", 404}}) {
        status = f.archiveStatus;
        const Reply reply = viewer.Get(f.target);
        EXPECT_EQ(reply.status, f.status) << f.target << ": " << reply.body;
        const std::string error = nlohmann::json::parse(reply.body)["error"];
        EXPECT_NE(error.find("answered " + std::to_string(f.archiveStatus)), std::string::npos) << error;
        EXPECT_EQ(error.find(archive.url()), std::string::npos) << error;
        EXPECT_EQ(error.find("127.0.0.1"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
    }
}

TEST(ViewerArchive, ASilentArchiveIsATimeoutNotAHang) {
    FakeArchive archive([](const FakeRequest&, int) { std::this_thread::sleep_for(std::chrono::milliseconds(800)); });
    lesion::host::DicomWebSettings s = SettingsOf(archive);
    s.timeout = std::chrono::milliseconds(300);
    const Viewer viewer(s);
    EXPECT_EQ(viewer.Get("/api/archive/studies").status, 504);
}

}  // namespace
