// The viewer's API over loopback HTTP: good requests give what
// `lesion-contour segment` writes for the same image and rectangle, malformed
// ones a 4xx with a JSON message, and the server answers on after each.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "decode_image.hpp"
#include "manifest.hpp"
#include "outline_document.hpp"
#include "raw_http.hpp"
#include "running_viewer.hpp"
#include "support/test_support.hpp"
#include "viewer_server.hpp"

namespace {

namespace fs = std::filesystem;
using lesion::viewer::ViewerOptions;
using lesion::viewer::ViewerServer;
using nlohmann::json;
using namespace lesion::test::raw_http;
using nlohmann::ordered_json;

// A file that cannot be opened gives an empty string and no failure here; the caller's comparison
// or parse has to notice it.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The extension, with its dot, selects the codec. A failed encoding is recorded as a test failure,
// but the caller still goes on with whatever bytes there are.
std::string Encode(const std::string& ext, const cv::Mat& image) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes));
    return std::string(bytes.begin(), bytes.end());
}

// The matrix is only a header over the string's bytes, which imdecode reads and does not change,
// hence the const_cast. IMREAD_UNCHANGED keeps the channel count and depth, so a comparison with
// SameMat also notices a grey image returned as colour or an alpha channel that should be gone.
cv::Mat DecodeUnchanged(const std::string& bytes) {
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
                        cv::IMREAD_UNCHANGED);
}

// The bundled examples, read with the tool's own manifest reader.
std::vector<lesion::viewer::ViewerExample> BundledExamples() {
    std::vector<lesion::viewer::ViewerExample> examples;
    for (const auto& c : lesion::ReadManifest((fs::path(LESION_EXAMPLES_DIR) / "manifest.csv").string()))
        examples.push_back({c.name, c.imagePath, c.roi});
    return examples;
}

using lesion::test::RunningViewer;

// Starts the query string, so callers append further parameters with "&". Rect(153, 139, 216, 124)
// gives "?x=153&y=139&width=216&height=124".
std::string Query(cv::Rect r) {
    return "?x=" + std::to_string(r.x) + "&y=" + std::to_string(r.y) + "&width=" + std::to_string(r.width) +
           "&height=" + std::to_string(r.height);
}

// Quotes an argument for the shell that std::system runs. Within single quotes only the quote
// itself is special: it is written by closing the string, adding an escaped quote and opening the
// string again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One viewer and one scratch folder serve all tests of this suite. Uploads made by one test are
// therefore still counted while the next runs, so a test here may rely only on ids it has just
// made. Tests that need other options, or an empty store, start a RunningViewer of their own.
class ViewerApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ViewerOptions options;
        options.examples = BundledExamples();
        viewer_ = new RunningViewer(options);
        // The process id keeps test processes that run at the same time out of each other's files.
        scratch_ = new fs::path(fs::temp_directory_path() /
                                ("lesion-viewer-test-" + std::to_string(::getpid())));
        fs::create_directories(*scratch_);
    }
    static void TearDownTestSuite() {
        // Deleting the viewer stops the server and joins its thread, so nothing is being served
        // any more when the scratch folder goes.
        delete viewer_;
        fs::remove_all(*scratch_);
        delete scratch_;
    }

    static int Port() { return viewer_->port(); }

    // `lesion-contour segment` on a file; the paths of what it wrote.
    static std::map<std::string, fs::path> Segment(const fs::path& image, cv::Rect roi) {
        // The folder is named by the stem alone, so colour.jpg, colour.bmp and colour.tiff all
        // write to segment-colour and each run replaces the files of the one before. Read the
        // results of one call before making the next.
        const fs::path dir = *scratch_ / ("segment-" + image.stem().string());
        const std::string command = std::string(Quote(LESION_CONTOUR_TOOL)) + " segment " + Quote(image.string()) +
                                    " --roi " + std::to_string(roi.x) + "," + std::to_string(roi.y) + "," +
                                    std::to_string(roi.width) + "," + std::to_string(roi.height) +
                                    " --out-dir " + Quote(dir.string()) + " > /dev/null";
        // EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions that
        // return void. After a failure the returned paths may name files that do not exist.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string stem = image.stem().string();
        // The keys "mask" and "overlay" are also the last part of the API's addresses, so a test
        // can use one word for both the request and the file to compare.
        return {{"json", dir / (stem + ".json")},
                {"mask", dir / (stem + "_mask.png")},
                {"overlay", dir / (stem + "_overlay.png")}};
    }

    // Both pointers are set in SetUpTestSuite and freed in TearDownTestSuite; outside that span
    // Port and Segment must not be called.
    static RunningViewer* viewer_;
    static fs::path* scratch_;
};

RunningViewer* ViewerApi::viewer_ = nullptr;
fs::path* ViewerApi::scratch_ = nullptr;

// The same image file in every format and channel count the tool takes: the
// API's points, measurements, mask and overlay are the command line's, with
// or without frame=1.
TEST_F(ViewerApi, OutlineMaskAndOverlayAreTheCommandLines) {
    const auto examples = BundledExamples();
    ASSERT_FALSE(examples.empty());
    // The first example has to be a colour image: the conversions below reject one with a single
    // channel.
    const cv::Mat colour = cv::imread(examples[0].imagePath, cv::IMREAD_UNCHANGED);
    cv::Mat grey, bgra;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);

    struct Case {
        fs::path file;
        cv::Rect roi;
    };
    std::vector<Case> cases;
    // The examples come first, each with its own rectangle. The variants made below all have the
    // first example's width and height, so its rectangle fits them too.
    for (const auto& e : examples) cases.push_back({e.imagePath, e.roi});
    const std::vector<std::pair<std::string, cv::Mat>> variants = {
        {"colour.jpg", colour}, {"colour.bmp", colour}, {"colour.tiff", colour},
        {"grey.png", grey},     {"bgra.png", bgra}};
    for (const auto& [name, image] : variants) {
        const fs::path file = *scratch_ / name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the command line tool opens it. JPEG loses detail here, which does not matter:
        // the tool and the viewer are both given the bytes of this same file.
        std::ofstream(file, std::ios::binary) << Encode(file.extension().string(), image);
        cases.push_back({file, examples[0].roi});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const std::string bytes = ReadBytes(c.file);
        const auto written = Segment(c.file, c.roi);

        // Named as the command line names it, the document is the command
        // line's, key for key and in its order, with the call's time added.
        const Reply outline = Exchange(
            Port(), Request("POST", "/api/outline" + Query(c.roi) + "&name=" + c.file.string(), bytes));
        // The answer is parsed next, and parsing an error text would throw or mislead, so a wrong
        // status ends the test here and shows the body.
        ASSERT_EQ(outline.status, 200) << outline.body;
        EXPECT_NE(outline.head.find("Content-Type: application/json"), std::string::npos);
        // ordered_json keeps keys in the order they were written, where plain json would sort
        // them; only so does comparing the dumps also check the order of the keys.
        ordered_json answer = ordered_json::parse(outline.body);
        ASSERT_TRUE(answer.contains("ms"));
        EXPECT_TRUE(answer.at("ms").is_number());
        EXPECT_GE(answer.at("ms").get<double>(), 0.0);
        // The time differs from call to call and the command line's document has none, so it is
        // checked by itself and then removed.
        answer.erase("ms");
        // Both sides are parsed and dumped again, so indentation and line breaks in the tool's
        // file make no difference, while keys, order and values do.
        EXPECT_EQ(answer.dump(), ordered_json::parse(ReadBytes(written.at("json"))).dump());
        // frame=1, the default, is the one frame of these formats.
        const Reply first = Exchange(
            Port(), Request("POST", "/api/outline" + Query(c.roi) + "&name=" + c.file.string() + "&frame=1", bytes));
        ASSERT_EQ(first.status, 200) << first.body;
        ordered_json firstAnswer = ordered_json::parse(first.body);
        firstAnswer.erase("ms");
        EXPECT_EQ(firstAnswer.dump(), answer.dump());

        for (const char* kind : {"mask", "overlay"}) {
            const Reply png = Exchange(Port(), Request("POST", std::string("/api/") + kind + Query(c.roi), bytes));
            ASSERT_EQ(png.status, 200) << kind << ": " << png.body;
            EXPECT_NE(png.head.find("Content-Type: image/png"), std::string::npos);
            // The decoded pixels are compared, not the PNG bytes, so a different compression of
            // the same picture would still pass.
            EXPECT_TRUE(lesion::test::SameMat(DecodeUnchanged(png.body),
                                              cv::imread(written.at(kind).string(), cv::IMREAD_UNCHANGED)))
                << kind;
        }
    }
}

// The preview is the pixels the library is given: as decoded, a fourth
// channel dropped rather than shown as transparency.
TEST_F(ViewerApi, PreviewIsThePixelsTheLibrarySees) {
    const cv::Mat colour = cv::imread(BundledExamples()[0].imagePath, cv::IMREAD_UNCHANGED);
    cv::Mat grey, bgra;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
    // Every pixel is made fully transparent while its colours stay. If the viewer applied the
    // alpha channel or passed it on, the answer would differ from the three-channel original
    // expected below.
    bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
    // Pairs of what is uploaded and what must come back. SameMat compares the type as well, so
    // grey has to stay one channel and the four-channel input has to return with three.
    for (const auto& [input, shown] :
         std::vector<std::pair<cv::Mat, cv::Mat>>{{colour, colour}, {grey, grey}, {bgra, colour}}) {
        // PNG is lossless, so the viewer gets exactly the pixels that are compared afterwards.
        const Reply r = Exchange(Port(), Request("POST", "/api/preview", Encode(".png", input)));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(lesion::test::SameMat(DecodeUnchanged(r.body), shown)) << input.channels() << " channels";
    }
}

// A DICOM upload: the preview of the frame asked for with the frame count,
// the outline document with the frame and the file's spacing, the refusals
// as 4xx.
TEST_F(ViewerApi, DicomUploadsAreReadWithTheirFramesAndCalibration) {
    const std::string dir = std::string(LESION_DICOM_CASES_DIR) + "/";
    std::ifstream in(dir + "cine_3frames_rle.dcm", std::ios::binary);
    const std::string cine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Reply preview = Exchange(Port(), Request("POST", "/api/preview?frame=2", cine));
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_NE(preview.head.find("X-Frame-Count: 3"), std::string::npos) << preview.head;
    // Frames count from 1: frame=2 has to match the recorded picture cine_2.png. A neighbouring
    // frame, or the first one returned regardless of the parameter, would differ.
    EXPECT_TRUE(lesion::test::SameMat(DecodeUnchanged(preview.body),
                                      cv::imread(dir + "cine_2.png", cv::IMREAD_UNCHANGED)));

    const Reply outline =
        Exchange(Port(), Request("POST", "/api/outline?x=153&y=139&width=216&height=124&frame=2", cine));
    ASSERT_EQ(outline.status, 200) << outline.body;
    const auto doc = nlohmann::json::parse(outline.body);
    EXPECT_EQ(doc.at("frame"), 2);
    // The millimetre values come from the uploaded file alone, as the request passes no spacing.
    // With a spacing known, the measurements must also carry a length in millimetres.
    EXPECT_EQ(doc.at("pixel_spacing").at("source"), "ultrasound_region");
    EXPECT_DOUBLE_EQ(doc.at("pixel_spacing").at("mm").at(1).get<double>(), 0.25);
    EXPECT_TRUE(doc.at("measurements").contains("long_axis_mm"));

    // Two different refusals: frame 4 is a proper frame number that this file of three frames does
    // not have, so 422; frame 0 can exist in no file, so 400.
    EXPECT_EQ(Exchange(Port(), Request("POST", "/api/outline?x=153&y=139&width=216&height=124&frame=4", cine)).status,
              422);
    EXPECT_EQ(Exchange(Port(), Request("POST", "/api/preview?frame=0", cine)).status, 400);
    // Each of these is refused because of what the file is, whatever the request's parameters:
    // 415.
    for (const char* refused : {"truncated.dcm", "jpeg2000.dcm", "ct_16bit.dcm"}) {
        std::ifstream file(dir + refused, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(Exchange(Port(), Request("POST", "/api/preview", bytes)).status, 415) << refused;
    }
    // 60000 x 60000 from the header's Rows and Columns, nothing decoded.
    std::ifstream huge(dir + "huge.dcm", std::ios::binary);
    const std::string claim((std::istreambuf_iterator<char>(huge)), std::istreambuf_iterator<char>());
    const Reply tooLarge = Exchange(Port(), Request("POST", "/api/preview", claim));
    // 60000 x 60000 is 3.6 thousand million pixels. The message must give both sides as the header
    // claims them.
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_NE(tooLarge.body.find("60000 x 60000"), std::string::npos) << tooLarge.body;
}

// What a DICOM result says, without its UIDs and times: its SOP class, the
// SEG's pixel data, the SR's numeric values and the point count of each of
// its coordinates.
struct DicomContent {
    // Empty when the element is absent, as are the other members, so a test that compares two of
    // these must also check that the expected parts are there.
    std::string sopClass;
    std::string pixelData;
    // Kept as the text in the file, so equality means the same digits, not merely close values.
    std::vector<std::string> numbers;
    // One entry for each coordinates element, in the order found.
    std::vector<unsigned long> pointCounts;
};

// Parses a DICOM file held in memory. The single elements are looked up at the top level of the
// dataset, the measurements and coordinates at every depth, since a structured report nests them
// in sequences. A failed read is recorded as a test failure and the content is then whatever could
// be found.
DicomContent ReadDicomContent(const std::string& bytes) {
    DicomContent content;
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Tells the parser that no more data will follow this buffer. Without it, reaching the end
    // would look like a pause in the input, not the end of the file.
    stream.setEos();
    DcmFileFormat file;
    // DCMTK keeps the state of a read in the object: transferInit has to come before read and
    // transferEnd after it.
    file.transferInit();
    const OFCondition read = file.read(stream);
    file.transferEnd();
    EXPECT_TRUE(read.good()) << read.text();
    DcmDataset& data = *file.getDataset();
    OFString text;
    if (data.findAndGetOFString(DCM_SOPClassUID, text).good()) content.sopClass = text.c_str();
    // The pointer refers to memory owned by the dataset, so the bytes are copied into the content
    // before the file object goes out of scope.
    const Uint8* pixels = nullptr;
    unsigned long count = 0;
    if (data.findAndGetUint8Array(DCM_PixelData, pixels, &count).good())
        content.pixelData.assign(reinterpret_cast<const char*>(pixels), count);
    for (const DcmTagKey& tag : {DCM_NumericValue, DCM_GraphicData}) {
        DcmStack stack;
        // The stack remembers the last match and each search goes on after it, so the loop visits
        // every element with this tag once. OFTrue makes it descend into sequences. A fresh stack
        // for each tag starts again from the beginning.
        while (data.search(tag, stack, ESM_afterStackTop, OFTrue).good()) {
            auto* element = static_cast<DcmElement*>(stack.top());
            if (tag == DCM_GraphicData) {
                // The coordinates are x and y in turn, so two values make a point: an element with
                // 8 values counts as 4 points.
                content.pointCounts.push_back(element->getVM() / 2);
            } else if (element->getOFStringArray(text).good()) {
                content.numbers.push_back(text.c_str());
            }
        }
    }
    return content;
}

// The viewer's SR and SEG downloads of a calibrated DICOM file are what
// `segment --sr --seg` writes for the same file and rectangle, apart from
// their UIDs and times; an upload that is no DICOM file is refused.
TEST_F(ViewerApi, DicomResultsAreTheCommandLines) {
    const fs::path source = fs::path(LESION_DICOM_CASES_DIR) / "cal_unequal.dcm";
    // The first example's rectangle is used on this DICOM file, so it has to lie inside the file's
    // image and contain something to segment.
    const cv::Rect roi = BundledExamples()[0].roi;
    const fs::path dir = *scratch_ / "dicom-results";
    fs::create_directories(dir);
    const std::string command = std::string(Quote(LESION_CONTOUR_TOOL)) + " segment " + Quote(source.string()) +
                                " --roi " + std::to_string(roi.x) + "," + std::to_string(roi.y) + "," +
                                std::to_string(roi.width) + "," + std::to_string(roi.height) + " --sr " +
                                Quote((dir / "sr.dcm").string()) + " --seg " + Quote((dir / "seg.dcm").string()) +
                                " > /dev/null";
    // Everything below reads the two files this command writes, so the test ends here if it fails.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string upload = ReadBytes(source);

    // For each download: its address, the command line's file to compare with, the file name the
    // viewer must offer for name=case, and the start of the SOP class UID.
    const struct {
        const char* path;
        const char* written;
        const char* fileName;
        const char* sopClassPrefix;
    } cases[] = {
        {"/api/sr", "sr.dcm", "case_sr.dcm", "1.2.840.10008.5.1.4.1.1.88."},
        {"/api/seg", "seg.dcm", "case_seg.dcm", "1.2.840.10008.5.1.4.1.1.66.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply reply = Exchange(Port(), Request("POST", std::string(c.path) + Query(roi) + "&name=case", upload));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_NE(reply.head.find("Content-Type: application/dicom"), std::string::npos) << reply.head;
        // The name parameter becomes the start of the file name: name=case gives case_sr.dcm and
        // case_seg.dcm. The closing quote is part of the text looked for, so nothing may follow
        // the name.
        EXPECT_NE(reply.head.find(std::string("Content-Disposition: attachment; filename=\"") + c.fileName + "\""),
                  std::string::npos)
            << reply.head;
        const DicomContent served = ReadDicomContent(reply.body);
        const DicomContent written = ReadDicomContent(ReadBytes(dir / c.written));
        // rfind at position 0 returns 0 only when the text starts with the prefix. This ties each
        // address to its kind of document; the comparison after it would also pass if both sides
        // had the same wrong class.
        EXPECT_EQ(served.sopClass.rfind(c.sopClassPrefix, 0), 0u) << served.sopClass;
        EXPECT_EQ(served.sopClass, written.sopClass);
        // Each document fills only some of these members, and the others compare as empty against
        // empty. The checks after the loop make sure the parts that matter were not empty on both
        // sides.
        EXPECT_EQ(served.pixelData, written.pixelData);
        EXPECT_EQ(served.numbers, written.numbers);
        EXPECT_EQ(served.pointCounts, written.pointCounts);
    }
    // The SR's measurements and outline, the SEG's mask are really there.
    EXPECT_FALSE(ReadDicomContent(ReadBytes(dir / "sr.dcm")).numbers.empty());
    EXPECT_FALSE(ReadDicomContent(ReadBytes(dir / "sr.dcm")).pointCounts.empty());
    EXPECT_FALSE(ReadDicomContent(ReadBytes(dir / "seg.dcm")).pixelData.empty());

    const Reply png = Exchange(Port(), Request("POST", "/api/sr" + Query(roi),
                                               ReadBytes(BundledExamples()[0].imagePath)));
    EXPECT_EQ(png.status, 415);
    // The refusal says what the upload is and not only what it is not, so the format must have
    // been recognised from its bytes.
    EXPECT_NE(png.body.find("PNG image, not DICOM"), std::string::npos) << png.body;
}

// POST /api/uploads: its answer (201), and the id of the file kept.
json Uploaded(int port, const std::string& file) {
    const Reply r = Exchange(port, Request("POST", "/api/uploads", file));
    EXPECT_EQ(r.status, 201) << r.body;
    // With false as the last argument a body that is no JSON gives a discarded value, not an
    // exception.
    const json answer = json::parse(r.body, nullptr, false);
    // After a bad answer the caller gets an empty id and a frame count of 0, so its lookups do not
    // throw and the test fails through its expectations.
    return answer.is_object() && answer.contains("upload") ? answer : json::object({{"upload", ""}, {"frames", 0}});
}

// Uploads a file and checks its frame count on the way; the default of 1 suits the still images
// most tests send.
std::string UploadedId(int port, const std::string& file, int frames = 1) {
    const json answer = Uploaded(port, file);
    EXPECT_EQ(answer.at("frames"), frames);
    return answer.at("upload");
}

// Writes the format the outline is sent in: a header line, then a point on each line. The points
// (3, 4) and (5, 6) give "x,y", "3,4" and "5,6".
std::string OutlineCsv(const std::vector<cv::Point>& points) {
    std::string csv = "x,y\n";
    for (const cv::Point& p : points) csv += std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
    return csv;
}

// A file kept under an id is what every request about it names: the same
// answers as with the file in the body, any frame of a cine loop larger than
// a body may be elsewhere, uploaded once.
TEST_F(ViewerApi, UploadsAreKeptAndNamedById) {
    const auto example = BundledExamples()[0];
    const std::string png = ReadBytes(example.imagePath);
    const std::string id = UploadedId(Port(), png);
    // The form of an id matters elsewhere: the malformed requests below use 32 letters for an id
    // that could exist but does not, and a path for one that never could.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_NE(UploadedId(Port(), png), id);  // each upload its own id

    const Reply byBody = Exchange(Port(), Request("POST", "/api/preview", png));
    const Reply byId = Exchange(Port(), Request("POST", "/api/preview?upload=" + id));
    ASSERT_EQ(byId.status, 200) << byId.body;
    // The same pixels encoded by the same server, so here even the PNG bytes have to agree.
    EXPECT_EQ(byId.body, byBody.body);
    ordered_json sent = ordered_json::parse(Exchange(Port(), Request("POST", "/api/outline" + Query(example.roi), png)).body);
    const Reply named = Exchange(Port(), Request("POST", "/api/outline" + Query(example.roi) + "&upload=" + id));
    ASSERT_EQ(named.status, 200) << named.body;
    ordered_json kept = ordered_json::parse(named.body);
    // The time of the call is the one part of the two documents that may differ.
    sent.erase("ms");
    kept.erase("ms");
    EXPECT_EQ(kept.dump(), sent.dump());

    // 60 frames, 45 MiB: over the limit of a body sent with each request,
    // within the upload's.
    const std::string cine = ReadBytes(fs::path(LESION_RESULT_SOURCES_DIR) / "cine_60frames.dcm");
    // Guards the next check: the file has to be larger than 32 MiB, or 33,554,432 bytes, for the
    // 413 to be about its size.
    ASSERT_GT(cine.size(), std::size_t{32} << 20);
    EXPECT_EQ(Exchange(Port(), Request("POST", "/api/outline" + Query(example.roi), cine)).status, 413);
    // The upload's answer says whose image it is.
    const json loopAnswer = Uploaded(Port(), cine);
    EXPECT_EQ(loopAnswer.at("frames"), 60);
    // The whole object is compared, so a further key about the patient would fail this as well as
    // a wrong value.
    EXPECT_EQ(loopAnswer.at("dicom"),
              json({{"patient_name", "Test^Lesion"}, {"patient_id", "LC-0001"}, {"study_date", "20260101"}}));
    const std::string loop = loopAnswer.at("upload");
    // The last frame first and then an early one, so frames can be asked for in any order from the
    // one upload.
    for (const int frame : {60, 2}) {
        const Reply r = Exchange(
            Port(), Request("POST", "/api/outline" + Query(example.roi) + "&upload=" + loop + "&frame=" + std::to_string(frame)));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(json::parse(r.body).at("frame"), frame);
    }
    const Reply sr = Exchange(
        Port(), Request("POST", "/api/sr" + Query(example.roi) + "&upload=" + loop + "&frame=60&name=loop.dcm"));
    ASSERT_EQ(sr.status, 200) << sr.body;
    // A cine loop's result is named with its frame.
    EXPECT_NE(sr.head.find("filename=\"loop.dcm_frame60_sr.dcm\""), std::string::npos) << sr.head;
}

// A name written in ISO_IR 100 (Latin-1) reaches the page in UTF-8; a PNG
// has no patient.
TEST_F(ViewerApi, UploadsSayWhoseImageItIs) {
    // Starts from an existing file and replaces only the character set and the name, so that the
    // encoding of the name is the one thing under test.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((fs::path(LESION_RESULT_SOURCES_DIR) / "uncalibrated.dcm").c_str()).good());
    file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    // These bytes are single Latin-1 characters and would not be valid UTF-8, so they cannot
    // simply be copied into the JSON answer. A hex escape runs as far as hex digits go; here the
    // "l" and the "r" end it.
    file.getDataset()->putAndInsertString(DCM_PatientName, "M\xFCller^J\xF6rg");
    const fs::path latin1 = *scratch_ / "latin1.dcm";
    ASSERT_TRUE(file.saveFile(latin1.c_str()).good());
    EXPECT_EQ(Uploaded(Port(), ReadBytes(latin1)).at("dicom").at("patient_name"), "M\u00fcller^J\u00f6rg");
    EXPECT_FALSE(Uploaded(Port(), ReadBytes(BundledExamples()[0].imagePath)).contains("dicom"));
}

// The viewer keeps a few uploads within a budget; the least recently used
// goes first, and a request naming it is told to upload again.
TEST(ViewerUploads, TheLeastRecentlyUsedGoFirst) {
    const auto example = BundledExamples()[0];
    const std::string png = ReadBytes(example.imagePath);
    // Asks for a preview by id and returns the status, 200 while the upload is held and 410 once
    // it is gone. The request is itself a use of the upload, so the order of these calls decides
    // what is dropped next.
    const auto held = [](int port, const std::string& id) {
        return Exchange(port, Request("POST", "/api/preview?upload=" + id)).status;
    };
    ViewerOptions options;
    options.maxUploads = 2;
    {
        RunningViewer viewer(options);
        // Declarators are initialised from left to right, so a is the older of the two.
        const std::string a = UploadedId(viewer.port(), png), b = UploadedId(viewer.port(), png);
        // The third upload exceeds the limit of two and pushes out a, the one not used for
        // longest.
        const std::string c = UploadedId(viewer.port(), png);
        EXPECT_EQ(held(viewer.port(), a), 410);
        EXPECT_EQ(held(viewer.port(), b), 200);  // b used after c
        // c is newer than b, but b has been asked for since; so d pushes out c. Dropping by age
        // alone would have removed b.
        const std::string d = UploadedId(viewer.port(), png);
        EXPECT_EQ(held(viewer.port(), c), 410);
        EXPECT_EQ(held(viewer.port(), b), 200);
        EXPECT_EQ(held(viewer.port(), d), 200);
        // The other requests about an upload answer as the preview does, and the message tells the
        // user what to do.
        const Reply gone = Exchange(viewer.port(), Request("POST", "/api/outline" + Query(example.roi) + "&upload=" + a));
        EXPECT_EQ(gone.status, 410);
        EXPECT_NE(gone.body.find("upload the file again"), std::string::npos) << gone.body;
    }
    // A budget below two files: the newest alone is kept.
    options.maxUploads = 8;
    // Room for one copy of the file and one byte more, so a second copy cannot fit. The count
    // limit is raised to 8 first, so that only the bytes can cause the drop.
    options.uploadBudgetBytes = png.size() + 1;
    RunningViewer viewer(options);
    const std::string a = UploadedId(viewer.port(), png), b = UploadedId(viewer.port(), png);
    EXPECT_EQ(held(viewer.port(), a), 410);
    EXPECT_EQ(held(viewer.port(), b), 200);
}

// The user's outline, sent as `x,y` lines with an upload: the document,
// mask and overlay `segment --outline` writes for it, marked as the user's;
// the measurements alone with review=none, millimetres with spacing.
TEST_F(ViewerApi, AnEditedOutlineGivesWhatSegmentOutlineWrites) {
    const auto example = BundledExamples()[0];
    const std::string png = ReadBytes(example.imagePath);
    const std::string id = UploadedId(Port(), png);
    // The library's outline with a stretch pushed 6 pixels up.
    std::vector<cv::Point> edited;
    const Reply library = Exchange(Port(), Request("POST", "/api/outline" + Query(example.roi) + "&upload=" + id));
    ASSERT_EQ(library.status, 200) << library.body;
    const json libraryDoc = json::parse(library.body);
    for (const auto& p : libraryDoc.at("points")) edited.emplace_back(p.at(0), p.at(1));
    // The loop below changes points 10 to 29. More than 40 points ensure that these exist and that
    // part of the library's outline is left as it was.
    ASSERT_GT(edited.size(), 40u);
    // Rows count downwards in an image, so subtracting moves the points up. The result has to stay
    // a valid outline inside the image, as both the tool and the viewer must accept it.
    for (std::size_t i = 10; i < 30; ++i) edited[i].y -= 6;
    const std::string csv = OutlineCsv(edited);
    const fs::path csvFile = *scratch_ / "edited.csv";
    // The tool gets the same text as a file that the viewer gets as a body, so any difference in
    // the results comes from the two programs and not from the input.
    std::ofstream(csvFile) << csv;
    const fs::path dir = *scratch_ / "segment-outline";
    const std::string command = std::string(Quote(LESION_CONTOUR_TOOL)) + " segment " + Quote(example.imagePath) +
                                " --roi " + std::to_string(example.roi.x) + "," + std::to_string(example.roi.y) + "," +
                                std::to_string(example.roi.width) + "," + std::to_string(example.roi.height) +
                                " --outline " + Quote(csvFile.string()) + " --out-dir " + Quote(dir.string()) +
                                " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string stem = fs::path(example.imagePath).stem().string();

    // The name is the path given to the tool, because the document contains the name and is
    // compared as a whole.
    const std::string query = Query(example.roi) + "&upload=" + id + "&name=" + example.imagePath;
    // With an upload named in the query the body is free to carry the outline; the image itself is
    // not sent again.
    const Reply doc = Exchange(Port(), Request("POST", "/api/outline" + query, csv));
    ASSERT_EQ(doc.status, 200) << doc.body;
    // No time is removed here, unlike for an outline the library finds: the answer to a user's
    // outline has to equal the tool's document as it stands.
    EXPECT_EQ(ordered_json::parse(doc.body).dump(), ordered_json::parse(ReadBytes(dir / (stem + ".json"))).dump());
    EXPECT_EQ(json::parse(doc.body).at("outline_source"), "user");
    for (const char* kind : {"mask", "overlay"}) {
        const Reply picture = Exchange(Port(), Request("POST", std::string("/api/") + kind + query, csv));
        ASSERT_EQ(picture.status, 200) << kind << ": " << picture.body;
        EXPECT_TRUE(lesion::test::SameMat(DecodeUnchanged(picture.body),
                                          cv::imread((dir / (stem + "_" + kind + ".png")).string(), cv::IMREAD_UNCHANGED)))
            << kind;
    }

    const json quick = json::parse(Exchange(Port(), Request("POST", "/api/outline" + query + "&review=none&spacing=0.1,0.2", csv)).body);
    EXPECT_FALSE(quick.contains("review"));
    EXPECT_EQ(quick.at("pixel_spacing").at("source"), "user");
    // An exact comparison of floating-point values: the factors are multiplied in this order, and
    // another order could change the last bit. An area of 1000 pixels at 0.1 by 0.2 mm is 20
    // square millimetres.
    EXPECT_EQ(quick.at("measurements").at("area_px").get<double>() * 0.1 * 0.2,
              quick.at("measurements").at("area_mm2").get<double>());

    const struct {
        std::string body;
        const char* message;
    } refused[] = {
        {"x,y\n200,200\n210;200\n210,210\n", "the outline line 3: expected x,y (two integers)"},
        {"x,y\n200,200\n210,200\n", "the outline: the outline has 2 points; it needs at least 3"},
        {"x,y\n200,200\n557,200\n210,210\n", "the outline line 3: point (557, 200) lies outside the 557 x 471 image"},
    };
    for (const auto& r : refused) {
        const Reply reply = Exchange(Port(), Request("POST", "/api/outline" + query, r.body));
        // The request is well formed and only its outline cannot be used, so the status is 422 and
        // not 400.
        EXPECT_EQ(reply.status, 422) << r.body;
        EXPECT_NE(json::parse(reply.body).at("error").get<std::string>().find(r.message), std::string::npos) << reply.body;
    }
}

TEST_F(ViewerApi, ExamplesAreListedAndServedByName) {
    const auto examples = BundledExamples();
    const Reply list = Exchange(Port(), Request("GET", "/api/examples"));
    ASSERT_EQ(list.status, 200);
    const json listed = json::parse(list.body);
    // The same size first, since the loop indexes both lists together; it also requires the viewer
    // to keep the order of the manifest.
    ASSERT_EQ(listed.size(), examples.size());
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const json& e = listed[i];
        EXPECT_EQ(e.at("name"), examples[i].name);
        EXPECT_EQ(e.at("roi"), (json{{"x", examples[i].roi.x},
                                     {"y", examples[i].roi.y},
                                     {"width", examples[i].roi.width},
                                     {"height", examples[i].roi.height}}));
        // The address is taken from the answer, as the page does, and not put together here, so
        // the list and the address it gives are tested together.
        const Reply image = Exchange(Port(), Request("GET", e.at("image").get<std::string>()));
        EXPECT_EQ(image.status, 200);
        // The file comes back as it is on disk, not decoded and encoded again.
        EXPECT_EQ(image.body, ReadBytes(examples[i].imagePath));
    }
}

// The page lists a document's fields as the host layer's table says.
TEST_F(ViewerApi, FieldsAreTheHostTable) {
    const Reply fields = Exchange(Port(), Request("GET", "/api/fields"));
    ASSERT_EQ(fields.status, 200);
    EXPECT_NE(fields.head.find("Content-Type: application/json"), std::string::npos);
    // Compared as text, so the order of the fields counts as well as their content.
    EXPECT_EQ(fields.body, lesion::host::OutlineFieldsJson().dump());
}

// Any case name makes a working address, and an example whose file cannot be
// read is left out of the list rather than offered broken.
TEST(ViewerExamples, OddNamesAreServedAndMissingFilesLeftOut) {
    const auto bundled = BundledExamples();
    ViewerOptions options;
    // The space, slash, question mark, hash, percent sign and the non-ASCII letter would each
    // break or cut an address if they were not escaped. The name itself must still be listed
    // unescaped.
    options.examples = {{"case one/ü?#%", bundled[0].imagePath, bundled[0].roi},
                        {"gone", (fs::temp_directory_path() / "no-such-lesion-image.png").string(), bundled[0].roi}};
    RunningViewer viewer(options);
    const json listed = json::parse(Exchange(viewer.port(), Request("GET", "/api/examples")).body);
    // Only the example with a readable file remains. Checking the size first keeps the index below
    // in range.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("name"), "case one/ü?#%");
    const Reply image = Exchange(viewer.port(), Request("GET", listed[0].at("image").get<std::string>()));
    EXPECT_EQ(image.status, 200) << listed[0].at("image");
    EXPECT_EQ(image.body, ReadBytes(bundled[0].imagePath));
}

// The page's file filter and the examples' content types come from the table
// of formats: every row is served with its extensions and media type, and an
// example's type follows its bytes, not its name.
TEST(ViewerFormats, FilterAndContentTypesComeFromTheTable) {
    const auto bundled = BundledExamples();
    // A JPEG under a .png name: a type taken from the extension would be image/png, one taken from
    // the bytes image/jpeg.
    const fs::path jpegNamedPng = fs::temp_directory_path() / ("lesion-viewer-jpeg-" + std::to_string(getpid()) + ".png");
    { std::ofstream(jpegNamedPng, std::ios::binary) << Encode(".jpg", cv::imread(bundled[0].imagePath)); }
    ViewerOptions options;
    options.examples = {{"jpeg", jpegNamedPng.string(), bundled[0].roi},
                        {"cine", std::string(LESION_DICOM_CASES_DIR) + "/cine_3frames_rle.dcm", bundled[0].roi},
                        {"png", bundled[0].imagePath, bundled[0].roi}};
    RunningViewer viewer(options);
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"jpeg", "image/jpeg"}, {"cine", "application/dicom"}, {"png", "image/png"}}) {
        const Reply image = Exchange(viewer.port(), Request("GET", "/api/examples/" + name + "/image"));
        EXPECT_EQ(image.status, 200) << name;
        // The line end is part of the text looked for, so the type has to be the whole value of
        // the header, with nothing after it.
        EXPECT_NE(image.head.find("Content-Type: " + type + "\r\n"), std::string::npos) << image.head;
    }
    // The viewer is still running, but no request below asks for this image again.
    fs::remove(jpegNamedPng);

    const Reply reply = Exchange(viewer.port(), Request("GET", "/api/formats"));
    ASSERT_EQ(reply.status, 200);
    const json served = json::parse(reply.body);
    // The table the server is built with is the reference, so a format added there needs no change
    // in this loop, only in the sentence checked at the end.
    const auto& formats = lesion::host::ImageFormats();
    ASSERT_EQ(served.at("formats").size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(served["formats"][i].at("name"), formats[i].name);
        EXPECT_EQ(served["formats"][i].at("extensions"), formats[i].extensions);
        EXPECT_EQ(served["formats"][i].at("media_type"), formats[i].mediaType);
    }
    // The same list of names appears in the 415 message for a file of no known format, which the
    // malformed requests check; a new format changes both.
    EXPECT_EQ(served.at("names"), "DICOM, PNG, JPEG, BMP or TIFF");
}

// The page and its script and style come from the binary, with a policy that
// lets the browser load nothing from elsewhere.
TEST_F(ViewerApi, PageIsServedWholeAndSelfContained) {
    // A new script or style of the page belongs in this list, or neither its type nor its content
    // is checked.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/", "text/html"}, {"/index.html", "text/html"}, {"/app.js", "text/javascript"}, {"/outline-edit.js", "text/javascript"},
        {"/history.js", "text/javascript"}, {"/view.js", "text/javascript"}, {"/style.css", "text/css"}};
    for (const auto& [path, type] : files) {
        SCOPED_TRACE(path);
        const Reply r = Exchange(Port(), Request("GET", path));
        ASSERT_EQ(r.status, 200);
        // Only the start of the value is checked, so a character set may follow the type.
        EXPECT_NE(r.head.find("Content-Type: " + type), std::string::npos);
        EXPECT_NE(r.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
        EXPECT_GT(r.body.size(), 100u);
        // This covers the whole text of each file, so even an absolute link in a comment or a
        // namespace address written out in a script fails the test.
        EXPECT_EQ(r.body.find("http://"), std::string::npos);
        EXPECT_EQ(r.body.find("https://"), std::string::npos);
    }
    const std::string page = Exchange(Port(), Request("GET", "/")).body;
    EXPECT_NE(page.find("src=\"/app.js\""), std::string::npos);
    EXPECT_NE(page.find("href=\"/style.css\""), std::string::npos);
}

// Builds the start of a PNG file and nothing after it: no image data follows, so a refusal that
// names these dimensions can only come from the header. The strings contain NUL bytes, which is
// why their lengths, 16 and 9, are given; without them each would end at its first NUL.
std::string PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first, so the shift runs from 24 down to 0: 5000 is
    // 0x1388 and gives the bytes 00 00 13 88.
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    return b + std::string("\x08\x02\0\0\0\0\0\0\0", 9);
}

// The image data overwritten, its chunk structure kept.
std::string CorruptData(std::string png) {
    // The 4 added below skips the chunk's name, so the name and the length before it stay and up
    // to 396 bytes of the data after it are overwritten. A check of the structure alone still
    // passes; the error appears when the image is decoded.
    const auto idat = png.find("IDAT");
    for (std::size_t i = idat + 4; i < idat + 400 && i < png.size(); ++i) png[i] = static_cast<char>(0x5A);
    return png;
}

// Every kind of malformed request gets its own 4xx and a message saying what
// is wrong, and the server answers the next request.
TEST_F(ViewerApi, MalformedRequestsGetA4xxWithAMessage) {
    const auto example = BundledExamples()[0];
    const std::string png = ReadBytes(example.imagePath);
    const std::string good = Query(example.roi);
    // 500 + 100 is 600, past the right edge at 557, while the rows are within the image.
    const std::string wide = "?x=500&y=10&width=100&height=50";  // the image is 557 wide
    const std::string jpg = Encode(".jpg", cv::imread(example.imagePath));
    // OpenCV can read and write this format, so the refusal has to come from the viewer's own list
    // of formats and not from a failed decoding.
    const std::string pgm = Encode(".pgm", cv::Mat(8, 8, CV_8UC1, cv::Scalar(100)));
    const std::string deep = Encode(".png", cv::Mat(64, 64, CV_16UC1, cv::Scalar(3000)));
    // Every pixel has the same grey level, so there is no lesion to outline: the rectangle is
    // valid and the segmentation itself finds nothing.
    const std::string flat = Encode(".png", cv::Mat(64, 64, CV_8UC1, cv::Scalar(128)));

    // The request is the complete text sent. Most are built with Request; those with a false
    // Content-Length, a foreign Host or no proper request line are written out, as Request would
    // produce correct ones.
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* message;  // part of the error message
    };
    // The statuses follow a pattern: 400 for a request that cannot be understood, 422 for values
    // that are well formed but do not suit the image, 415 for a body of the wrong kind, 413 for
    // too much data, 410 for an upload not held. The limits are crossed by number: 4294967296 is
    // one more than 32 bits hold, 2147483647 + 2 overflows a signed 32-bit right edge, and
    // 300000000 is above 268435456. Where only the length is declared, no body follows.
    const std::vector<Case> cases = {
        {"no parameters", Request("POST", "/api/outline", png), 400, "missing parameter x"},
        {"a parameter missing", Request("POST", "/api/outline?x=1&y=1&width=5", png), 400, "missing parameter height"},
        {"not a number", Request("POST", "/api/outline?x=abc&y=1&width=5&height=5", png), 400, "x=abc is not an integer"},
        {"a NUL inside a value", Request("POST", "/api/outline?x=1%00abc&y=1&width=5&height=5", png), 400,
         "abc is not an integer"},
        {"a fraction", Request("POST", "/api/outline?x=1&y=1&width=10.5&height=5", png), 400, "not an integer"},
        {"a plus sign", Request("POST", "/api/outline?x=%2B1&y=1&width=10&height=5", png), 400, "not an integer"},
        {"an empty value", Request("POST", "/api/outline?x=&y=1&width=10&height=5", png), 400, "not an integer"},
        {"over 32 bits", Request("POST", "/api/outline?x=1&y=1&width=4294967296&height=5", png), 400,
         "does not fit 32 bits"},
        {"a repeated parameter", Request("POST", "/api/outline" + good + "&x=3", png), 400, "x given more than once"},
        {"an unknown parameter", Request("POST", "/api/outline" + good + "&scale=2", png), 400,
         "unknown parameter scale"},
        {"a parameter name that is no UTF-8", Request("POST", "/api/outline" + good + "&%FF%FE=2", png), 400,
         "unknown parameter \xEF\xBF\xBD"},
        {"an empty rectangle", Request("POST", "/api/outline?x=1&y=1&width=0&height=5", png), 422, "is empty"},
        {"a negative size", Request("POST", "/api/outline?x=100&y=100&width=20&height=-4", png), 422, "is empty"},
        {"a rectangle outside the image", Request("POST", "/api/outline" + wide, png), 422,
         "does not lie inside the 557 x 471 image"},
        {"a rectangle whose right edge overflows",
         Request("POST", "/api/outline?x=2147483647&y=0&width=2&height=2", png), 422, "does not lie inside"},
        {"a rectangle the library cannot segment", Request("POST", "/api/outline?x=8&y=8&width=40&height=40", flat),
         422, "found no outline"},
        {"no body", Request("POST", "/api/outline" + good), 400, "no body"},
        {"an upload id that is none", Request("POST", "/api/outline" + good + "&upload=../../etc"), 400,
         "upload=../../etc is not an upload's id"},
        {"an upload never made", Request("POST", "/api/outline" + good + "&upload=" + std::string(32, 'a')), 410,
         "no longer held"},
        {"a spacing of zero", Request("POST", "/api/outline" + good + "&spacing=0", png), 400,
         "spacing=0 is not MM or MMX,MMY"},
        {"a review other than none", Request("POST", "/api/outline" + good + "&review=full", png), 400,
         "review=full is not none"},
        {"a preview of an upload and a body", Request("POST", "/api/preview?upload=" + std::string(32, 'a'), png), 400,
         "not both"},
        {"an upload over its limit",
         "POST /api/uploads HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n", 413,
         "larger than the limit of 268435456 bytes"},
        {"an upload that is no image", Request("POST", "/api/uploads", "just some text\n"), 415,
         "not a DICOM, PNG, JPEG, BMP or TIFF image"},
        {"a body that is no image", Request("POST", "/api/outline" + good, "just some text\n"), 415,
         "not a DICOM, PNG, JPEG, BMP or TIFF image"},
        {"a format the viewer does not check", Request("POST", "/api/outline" + good, pgm), 415,
         "not a DICOM, PNG, JPEG, BMP or TIFF image"},
        {"a truncated PNG", Request("POST", "/api/outline" + good, png.substr(0, png.size() / 2)), 415, "cut short"},
        {"a truncated JPEG", Request("POST", "/api/outline" + good, jpg.substr(0, jpg.size() / 3)), 415, "cut short"},
        {"a PNG with its data corrupt", Request("POST", "/api/outline" + good, CorruptData(png)), 415,
         "cannot be decoded"},
        {"a 16-bit image", Request("POST", "/api/outline?x=4&y=4&width=40&height=40", deep), 415, "16-bit samples"},
        {"an image over the pixel limit", Request("POST", "/api/outline" + good, PngHeaderClaiming(5000, 5000)), 413,
         "5000 x 5000 pixels"},
        {"the largest sides a header can claim",
         Request("POST", "/api/outline" + good, PngHeaderClaiming(0xFFFFFFFFu, 0xFFFFFFFFu)), 413,
         "4294967295 x 4294967295 pixels"},
        {"an image of zero pixels", Request("POST", "/api/outline" + good, PngHeaderClaiming(0, 10)), 415,
         "empty image"},
        {"a declared body over the limit",
         "POST /api/outline" + good + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40000000\r\n\r\n", 413,
         "larger than the limit"},
        {"a malformed length", "POST /api/outline" + good + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ten\r\n\r\n",
         400, "malformed"},
        {"a form upload",
         Request("POST", "/api/outline" + good, png, "Content-Type: multipart/form-data; boundary=b\r\n"), 415,
         "not a form"},
        {"GET on the outline", Request("GET", "/api/outline" + good), 405, "takes POST"},
        {"an unknown address", Request("GET", "/api/nothing"), 404, "no such resource"},
        {"an unknown page", Request("GET", "/secrets.txt"), 404, "no such page"},
        {"an unknown example", Request("GET", "/api/examples/nobody/image"), 404, "no bundled example named nobody"},
        {"a path that climbs out", Request("GET", "/api/examples/..%2F..%2Fetc%2Fpasswd/image"), 404,
         "no bundled example named"},
        {"a foreign host name", "GET / HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403, "loopback host"},
        {"another site's page", Request("POST", "/api/outline" + good, png, "Origin: http://attacker.example\r\n"),
         403, "cross-origin"},
        {"a request line that is no HTTP", "HELLO\r\n\r\n", 400, "malformed request"},
        {"an address over the length limit", Request("GET", "/" + std::string(10000, 'a')), 414, "too long"},
        // Hostile DICOM files (make_hostile_dicom.py): one of them killed the server.
        {"a DICOM file nested 6,000 deep",
         Request("POST", "/api/preview", ReadBytes(fs::path(LESION_DICOM_CASES_DIR) / "nesting_6000.dcm")), 413,
         "nested more than 16 deep"},
        {"a DICOM JPEG whose frame header is 8 x 8",
         Request("POST", "/api/preview", ReadBytes(fs::path(LESION_DICOM_CASES_DIR) / "jpeg_baseline_8x8.dcm")), 415,
         "its JPEG frame header says 8 x 8 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each request has a connection of its own, so one that the server breaks off cannot
        // affect the next.
        const Reply r = Exchange(Port(), c.request);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_NE(r.head.find("Content-Type: application/json"), std::string::npos) << r.head;
        // Parsed without exceptions, so a body that is no JSON fails the assertion below, which
        // prints it.
        const json body = json::parse(r.body, nullptr, false);
        // The message is read next, so this has to hold first. Being an ASSERT, it ends the test
        // and the remaining cases do not run.
        ASSERT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string()) << r.body;
        const std::string message = body["error"];
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // And the server goes on.
        EXPECT_EQ(Exchange(Port(), Request("GET", "/api/examples")).status, 200);
    }
    // After all the refusals a full segmentation still works, not only the short request made
    // after each case.
    EXPECT_EQ(Exchange(Port(), Request("POST", "/api/outline" + good, png)).status, 200);
    // The message quotes the value whole, NUL included.
    const Reply nul = Exchange(Port(), Request("POST", "/api/outline?x=1%00abc&y=1&width=5&height=5", png));
    // The length is given because the literal has a NUL in it: 13 characters before, the NUL, and
    // 21 after make 35. The table above looks only for the part after the NUL, as its messages are
    // plain C strings that would end there.
    EXPECT_EQ(json::parse(nul.body).at("error"), std::string("parameter x=1\0abc is not an integer", 35));
}

// A client that ends its sending side right after the request still gets
// the whole answer.
TEST_F(ViewerApi, HalfClosedClientsGetTheirAnswer) {
    const auto example = BundledExamples()[0];
    // A short answer, one that takes a segmentation and a refusal. The refused request also
    // carries a body, so its end of input comes after bytes the server may not need.
    const std::vector<std::pair<std::string, int>> requests = {
        {Request("GET", "/api/examples"), 200},
        {Request("POST", "/api/outline" + Query(example.roi), ReadBytes(example.imagePath)), 200},
        {Request("POST", "/api/outline?x=1", "not an image"), 400},
    };
    // Whether the server meets the end of input before or after it starts on the answer depends on
    // timing, so each request is sent ten times.
    for (int round = 0; round < 10; ++round)
        for (const auto& [request, status] : requests) {
            const int fd = Connect(Port());
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(SendAll(fd, request));
            ::shutdown(fd, SHUT_WR);
            // Reads until the server closes its side. A server that took the half-closed
            // connection for a client that had left would give status 0 here.
            const Reply r = ReadReply(fd);
            ::close(fd);
            // Only the start of the request is printed, as the rest can be the bytes of an image.
            EXPECT_EQ(r.status, status) << request.substr(0, 40);
            EXPECT_FALSE(r.body.empty());
        }
}

// A client that asks before sending its body (curl does for large ones) is
// told to go on, then answered.
TEST_F(ViewerApi, ExpectContinueIsAnswered) {
    const auto example = BundledExamples()[0];
    const std::string image = ReadBytes(example.imagePath);
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    // Only the head is sent, with the true length of the body; Request is not used because it
    // would put the body right behind it.
    ASSERT_TRUE(SendAll(fd, "POST /api/outline" + Query(example.roi) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Expect: 100-continue\r\nContent-Length: " + std::to_string(image.size()) + "\r\n\r\n"));
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Exactly as long as the interim answer, 25 bytes. ReadReply expects the final status line at
    // the very start of what it reads, so this part has to be taken off the socket completely and
    // nothing beyond it.
    std::string got(interim.size(), '\0');
    pollfd p{fd, POLLIN, 0};
    // Waits at most 5 seconds for the first bytes, so a server that never answers the expectation
    // fails the test here.
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    ASSERT_EQ(::recv(fd, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, interim);
    // The body goes out only after the interim answer has been checked, which is the order such a
    // client keeps.
    ASSERT_TRUE(SendAll(fd, image));
    const Reply r = ReadReply(fd);
    ::close(fd);
    EXPECT_EQ(r.status, 200) << r.body;
}

// The declared length is refused before the body is sent: the answer comes
// while the client still holds its bytes.
TEST_F(ViewerApi, OversizedBodyIsRefusedBeforeItIsRead) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    // Declares 1 GiB, of which only the 4096 bytes below are ever sent. A server that waited for
    // the whole body could not answer this client.
    ASSERT_TRUE(SendAll(fd, "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n"));
    ASSERT_TRUE(SendAll(fd, std::string(4096, 'x')));
    // If no answer comes within 5 seconds the status stays 0 and the expectation fails.
    const Reply r = ReadReply(fd, std::chrono::seconds(5));
    ::close(fd);
    EXPECT_EQ(r.status, 413) << r.body;
}

// A client that stalls or trickles its body is cut off by the time limits,
// while the other clients are answered meanwhile.
TEST(ViewerLimits, SlowClientsAreCutOffAndOthersServed) {
    ViewerOptions options;
    options.examples = BundledExamples();
    // As many threads as there are slow clients below, so they can occupy every one. The third
    // client can then be served only because the limits free a thread.
    options.threads = 2;
    options.writeTimeLimit = std::chrono::seconds(1);
    // The limit for a request as a whole; it is the one the trickling client runs into, since its
    // bytes keep arriving.
    options.requestTimeLimit = std::chrono::seconds(2);
    RunningViewer viewer(options);
    // Announces 1000 bytes. Neither slow client ever sends that many, so neither request can
    // complete.
    const std::string head = "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";

    // Stalls after ten bytes of its body.
    const int stalled = Connect(viewer.port());
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(SendAll(stalled, head + std::string(10, 'x')));

    // Sends a byte every 200 ms: no single read times out, the whole body does.
    const int trickle = Connect(viewer.port());
    ASSERT_GE(trickle, 0);
    ASSERT_TRUE(SendAll(trickle, head));
    // Taken once the head is sent, so the time measured at the end covers the slow body, the
    // request served in between and the reading of the answer.
    const auto start = std::chrono::steady_clock::now();
    // Left alone this would go on for 40 times 200 ms, or 8 seconds, and send 40 of the 1000
    // bytes, well past the limit of 2 seconds.
    std::thread trickler([&] {
        for (int i = 0; i < 40; ++i) {
            pollfd p{trickle, POLLIN, 0};
            // The poll is both the pause and the watch: it returns 0 after 200 ms in which nothing
            // arrived, and then another byte is sent. Any other result means an answer or a closed
            // connection, and the thread stops without reading, so that the answer is still there
            // for ReadReply.
            if (::poll(&p, 1, 200) != 0 || !SendAll(trickle, "x")) return;  // answered, or closed
        }
    });

    // Both workers are busy with those two for a moment; this one is served
    // as soon as one is freed.
    const auto example = BundledExamples()[0];
    const Reply served = Exchange(viewer.port(), Request("POST", "/api/outline" + Query(example.roi),
                                                         ReadBytes(example.imagePath)));
    EXPECT_EQ(served.status, 200) << served.body;

    // Joined before the reply is read, so that only one thread uses the socket at a time.
    trickler.join();
    const Reply trickled = ReadReply(trickle, std::chrono::seconds(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(trickled.status, 408) << trickled.body;
    // Below the 8 seconds the client would have gone on for, so it was the server that ended the
    // request.
    EXPECT_LT(seconds, 5.0);
    // The stalled one is answered or dropped by now, not left waiting.
    const Reply stall = ReadReply(stalled, std::chrono::seconds(3));
    // Status 0 stands for a connection closed without an answer, which is allowed here as much as
    // a 4xx; a success or a 5xx is not.
    EXPECT_TRUE(stall.status == 0 || (stall.status >= 400 && stall.status < 500)) << stall.status;
    char byte;
    // MSG_DONTWAIT makes this return at once: 0 for a closed connection, -1 when there is nothing
    // to read, and 1 only if bytes were left after the reply.
    EXPECT_LE(::recv(stalled, &byte, 1, MSG_DONTWAIT), 0);
    ::close(stalled);
    ::close(trickle);
}

// `lesion-contour serve` warns once before listening anywhere but loopback,
// and says why it cannot listen. 192.0.2.1 is a documentation address no
// machine has, so nothing is ever bound off loopback here.
TEST(ViewerCommand, WarnsOffLoopbackAndReportsBindFailures) {
    ViewerOptions options;
    // Holds a port for the whole test, so that the second case finds it taken. It has to outlive
    // the loop.
    RunningViewer busy(options);
    const fs::path err = fs::temp_directory_path() / ("lesion-viewer-stderr-" + std::to_string(::getpid()));
    struct Case {
        std::string args;
        // How often "warning:" must appear: exactly once for an address off loopback, even though
        // listening there then fails, and not at all for the others.
        int warnings;
        const char* error;
    };
    // The first two cases fail when the server tries to listen. 70000 is above 65535, the highest
    // port, and the error has to name the option.
    const std::vector<Case> cases = {
        {"--host 192.0.2.1 --port 0", 1, "cannot listen on 192.0.2.1"},
        {"--host 127.0.0.1 --port " + std::to_string(busy.port()), 0, "cannot listen on 127.0.0.1:"},
        {"--port 70000", 0, "--port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A server that did start is stopped by the timeout, and fails the case.
        const std::string command = "timeout 10 " + Quote(LESION_CONTOUR_TOOL) + " serve " + c.args +
                                    " > /dev/null 2> " + Quote(err.string());
        const int status = std::system(command.c_str());
        // timeout itself exits with 124 when the time is up, which is not zero either. For a
        // server that did start it is therefore the missing error text, checked below, that fails
        // the case.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        // The shell empties this file for each command, so the text is that of the current case
        // alone.
        const std::string text = ReadBytes(err);
        int warnings = 0;
        // Each search starts one character after the last match, so every occurrence is counted
        // once.
        for (std::size_t at = text.find("warning:"); at != std::string::npos; at = text.find("warning:", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, c.warnings) << text;
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
    fs::remove(err);
}

TEST(ViewerHost, LoopbackNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true},        {"localhost", true},
        {"0.0.0.0", false},  {"::", false},        {"192.168.1.20", false}, {"128.0.0.1", false},
        {"localhost.example", false}, {"", false}};
    for (const auto& [host, loopback] : cases) EXPECT_EQ(lesion::viewer::IsLoopbackHost(host), loopback) << host;
}

}  // namespace
