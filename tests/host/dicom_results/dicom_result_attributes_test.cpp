// The rules by which the DICOM results copy their image's attributes: each
// value as the image holds it, what the results write of it (or that they
// refuse, naming it), at the edges of the lengths and character sets.
#include <filesystem>
#include <optional>
#include <string>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmsr/cmr/cid244.h>
#include <dcmtk/dcmsr/codes/sct.h>
#include <dcmtk/dcmsr/dsrdoc.h>
#include <gtest/gtest.h>

#include "dicom_result_attributes.hpp"
#include "dicom_result_content.hpp"
#include "dicom_results.hpp"

namespace lesion::host {
namespace {

constexpr std::uint32_t kCharacterSet = 0x00080005, kName = 0x00100010, kId = 0x00100020, kSex = 0x00100040,
                        kDate = 0x00080020, kTime = 0x00080030, kAccession = 0x00080050,
                        kDescription = 0x00081030, kIssuer = 0x00100021;

struct AttributeCase {
    const char* what;
    DicomAttributes source;
    std::uint32_t tag;
    std::optional<std::string> copied;  // nothing: not written
    const char* refusal = nullptr;      // a part of the refusal, when refused
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.what; }

class ResultAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(ResultAttributes, AreCopiedMendedLeftEmptyOrRefusedByTheirRule) {
    const AttributeCase& c = GetParam();
    if (c.refusal != nullptr) {
        try {
            CopiedAttributes(c.source);
            ADD_FAILURE() << "copied";
        } catch (const DicomResultError& e) {
            EXPECT_EQ(e.failure(), DicomResultFailure::kSource);
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        return;
    }
    const DicomAttributes copied = CopiedAttributes(c.source);
    const auto found = copied.find(c.tag);
    ASSERT_EQ(found != copied.end(), c.copied.has_value());
    if (c.copied) {
        EXPECT_EQ(found->second, *c.copied);
    }
}

const std::string k64(64, '7');
const std::string kUtf8E = "\xC3\xA9";  // e-acute

std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ResultAttributes,
    ::testing::Values(
        // Identifiers: whole or refused.
        AttributeCase{"an ID of 64", {{kId, k64}}, kId, k64},
        AttributeCase{"an ID of 65", {{kId, k64 + "7"}}, kId, std::nullopt, "Patient ID: it holds 65 bytes, more than the 64"},
        AttributeCase{"an ID with a backslash", {{kId, "PID\\SECOND"}}, kId, std::nullopt, "Patient ID: it holds a backslash"},
        AttributeCase{"an ID with a TAB", {{kId, "P\tID"}}, kId, std::nullopt, "Patient ID: it holds a control character"},
        AttributeCase{"an ID in Latin-1 without a character set", {{kId, "M\xFCller"}}, kId, std::nullopt,
                      "a byte its character set does not have"},
        AttributeCase{"an ID in Latin-1 with its character set", {{kCharacterSet, "ISO_IR 100"}, {kId, "M\xFCller"}},
                      kId, std::string("M\xFCller")},
        AttributeCase{"an accession number of 16", {{kAccession, std::string(16, 'A')}}, kAccession, std::string(16, 'A')},
        AttributeCase{"an accession number of 3000", {{kAccession, std::string(3000, 'A')}}, kAccession, std::nullopt,
                      "Accession Number: it holds 3000 bytes, more than the 16"},
        AttributeCase{"no Patient ID (type 2)", {}, kId, std::string()},
        AttributeCase{"no issuer (type 3)", {}, kIssuer, std::nullopt},
        // Names: each component group cut at a character boundary to 64 bytes.
        AttributeCase{"a name of 10,000", {{kName, "Doe^" + std::string(9996, 'J')}}, kName, "Doe^" + std::string(60, 'J')},
        AttributeCase{"a UTF-8 name whose 64th byte starts a character",
                      {{kCharacterSet, "ISO_IR 192"}, {kName, "M" + Times(kUtf8E, 40)}}, kName, "M" + Times(kUtf8E, 31)},
        AttributeCase{"a name of three long groups", {{kName, std::string(70, 'a') + "=" + std::string(70, 'b') + "=c=d"}},
                      kName, std::string(64, 'a') + "=" + std::string(64, 'b') + "=c"},
        AttributeCase{"two names", {{kName, "Doe^Jane\\Roe^Rita"}}, kName, std::string("Doe^Jane")},
        AttributeCase{"control characters in a name", {{kName, "Doe\tJane\x07"}}, kName, std::string("Doe Jane")},
        AttributeCase{"invalid UTF-8 in a name", {{kCharacterSet, "ISO_IR 192"}, {kName, "Doe\xC3(Jane"}}, kName,
                      std::string("Doe?(Jane")},
        // Code extensions: cut only where the escapes are back in ASCII.
        AttributeCase{"a long ISO 2022 name",
                      {{kCharacterSet, "\\ISO 2022 IR 87"},
                       {kName, "Yamada^Tarou=\x1B$B" + Times(";3", 40) + "\x1B(B^Taro"}},
                      kName, std::string("Yamada^Tarou")},
        // Descriptions: mended, cut to 64.
        AttributeCase{"an ESC without code extensions", {{kDescription, "US\x1B breast"}}, kDescription,
                      std::string("US  breast")},
        AttributeCase{"a description of 3000", {{kDescription, std::string(3000, 'd')}}, kDescription, std::string(64, 'd')},
        AttributeCase{"a backslash in a description", {{kDescription, "left\\right"}}, kDescription, std::string("left right")},
        // Dates, times and codes: DICOM's forms, else empty.
        AttributeCase{"a date", {{kDate, "20240229"}}, kDate, std::string("20240229")},
        AttributeCase{"no such day", {{kDate, "20230229"}}, kDate, std::string()},
        AttributeCase{"a legacy date", {{kDate, "2001.02.03"}}, kDate, std::string("20010203")},
        AttributeCase{"an ISO date", {{kDate, "2001-02-03"}}, kDate, std::string("20010203")},
        AttributeCase{"a legacy date of no day", {{kDate, "2001.02.30"}}, kDate, std::string()},
        AttributeCase{"a date of another form", {{kDate, "2001-13-45"}}, kDate, std::string()},
        AttributeCase{"a legacy time", {{kTime, "10:20:30"}}, kTime, std::string("102030")},
        AttributeCase{"a legacy time with a fraction", {{kTime, "10:20:30.5"}}, kTime, std::string("102030.5")},
        AttributeCase{"a legacy time of hours and minutes", {{kTime, "10:20"}}, kTime, std::string("1020")},
        AttributeCase{"a time", {{kTime, "102030.123456"}}, kTime, std::string("102030.123456")},
        AttributeCase{"a time past the day", {{kTime, "25:61"}}, kTime, std::string()},
        AttributeCase{"seven fraction digits", {{kTime, "102030.1234567"}}, kTime, std::string()},
        AttributeCase{"a sex not among the terms", {{kSex, "X"}}, kSex, std::string()},
        AttributeCase{"a character set DICOM does not define", {{kCharacterSet, "ISO_IR 999"}, {kName, "Doe"}}, kName,
                      std::nullopt, "Specific Character Set ISO_IR 999 is not one DICOM defines"}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ResultUids, AreUidsOrNamedAsNone) {
    EXPECT_EQ(UidFault("1.2.840.10008.5.1.4.1.1.6.1"), "");
    EXPECT_EQ(UidFault("1." + std::string(62, '2')), "");
    EXPECT_EQ(UidFault("1." + std::string(63, '2')), "65 characters, more than the 64 a UID may have");
    for (const char* uid : {"1.02.3", "1..3", "1.2.a", ""})
        EXPECT_EQ(UidFault(uid), "not components of digits between single dots, none with a leading zero") << uid;
    EXPECT_EQ(UidFault("1.0.3"), "");
}

// Images with the values scanners and archives send (make_hostile_dicom.py):
// their results are written into LESION_FIELD_RESULTS_DIR for dciodvfy
// (host.validate_field_results), or refused naming the attribute, before
// any outline would be computed.
TEST(FieldSources, GiveResultsThatValidateOrAreRefusedNamingTheAttribute) {
    const std::filesystem::path dir = LESION_FIELD_RESULTS_DIR;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const struct {
        const char* file;
        const char* refusal;  // nullptr: written
    } cases[] = {
        {"long_name.dcm", nullptr},
        {"utf8.dcm", nullptr},
        {"legacy_date_time.dcm", nullptr},
        {"bad_date_time.dcm", nullptr},
        {"control_characters.dcm", nullptr},
        {"laterality_left.dcm", nullptr},
        {"long_values.dcm", "Patient ID: it holds 5000 bytes, more than the 64 it may have"},
        {"bad_patient_id.dcm", "Patient ID: it holds a backslash"},
        {"long_study_uid.dcm", "its Study Instance UID is no UID (65 characters"},
    };
    DicomResultContent square;
    square.outline = {{200, 150}, {260, 150}, {260, 200}, {200, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DicomImageInfo source = ReadDicomFile(std::string(LESION_DICOM_CASES_DIR) + "/" + c.file).info;
        const std::string stem = (dir / std::filesystem::path(c.file).stem()).string();
        try {
            const DicomResultsWriter writer(source);
            EXPECT_EQ(c.refusal, nullptr) << "not refused";
            OutputFiles files;
            DicomResultFiles targets(files, {stem + "_sr.dcm", stem + "_seg.dcm"});
            targets.Write(writer.Write(square, targets.kinds()));
            files.Commit();
        } catch (const DicomResultError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_EQ(e.failure(), DicomResultFailure::kSource);
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
    // The left breast's image: the segmentation's series and the report's
    // finding site say so.
    DcmFileFormat seg, sr;
    ASSERT_TRUE(seg.loadFile((dir / "laterality_left_seg.dcm").c_str()).good());
    ASSERT_TRUE(sr.loadFile((dir / "laterality_left_sr.dcm").c_str()).good());
    OFString side, part;
    seg.getDataset()->findAndGetOFString(DCM_Laterality, side);
    seg.getDataset()->findAndGetOFString(DCM_BodyPartExamined, part);
    EXPECT_EQ(std::string(side.c_str()), "L");
    EXPECT_EQ(std::string(part.c_str()), "BREAST");
    DSRDocument report;
    ASSERT_TRUE(report.read(*sr.getDataset()).good());
    DSRDocumentTree& tree = report.getTree();
    ASSERT_NE(tree.gotoNamedNode(DSRCodedEntryValue(CODE_SCT_FindingSite)), 0u);
    ASSERT_NE(tree.gotoChild(), 0u);
    EXPECT_EQ(tree.getCurrentContentItem().getConceptName(), DSRCodedEntryValue(CODE_SCT_Laterality));
    EXPECT_EQ(tree.getCurrentContentItem().getCodeValue(), CMR_CID244::getCodedEntry(CMR_CID244::Left));
}

}  // namespace
}  // namespace lesion::host
