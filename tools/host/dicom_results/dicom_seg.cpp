#include "dicom_seg.hpp"

#include <memory>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmfg/fgderimg.h>
#include <dcmtk/dcmfg/fgfracon.h>
#include <dcmtk/dcmfg/fgseg.h>
#include <dcmtk/dcmiod/iodreferences.h>
#include <dcmtk/dcmseg/segdoc.h>
#include <dcmtk/dcmseg/segment.h>
#include <dcmtk/dcmsr/cmr/cid4031.h>

#include "dicom_result_content.hpp"
#include "dicom_result_codes.hpp"
#include "dicom_result_source.hpp"
#include "overlap_score.hpp"

namespace lesion::host {

namespace {

void Check(const OFCondition& status, const char* what) {
    if (status.bad())
        throw DicomResultError(DicomResultFailure::kBuild,
                               std::string("cannot build the segmentation (") + what + "): " + status.text());
}

CodeSequenceMacro Code(const ResultCode& c) { return CodeSequenceMacro(c.value, c.scheme, c.meaning); }

// A binary segmentation of the source's size in a new series of its study,
// this tool as the equipment, without a frame of reference.
std::unique_ptr<DcmSegmentation> CreateSegmentation(const ResultSource& source) {
    DcmSegmentation* created = nullptr;
    Check(DcmSegmentation::createBinarySegmentation(
              created, OFstatic_cast(Uint16, source.rows), OFstatic_cast(Uint16, source.columns),
              IODGeneralEquipmentModule::EquipmentInfo(kResultSoftwareName, kResultSoftwareName,
                                                       kResultDeviceSerialNumber, ResultSoftwareVersion()),
              ContentIdentificationMacro("1", "LESION", "Breast lesion outline", "")),
          "create");
    std::unique_ptr<DcmSegmentation> seg(created);
    // The study of the image: the segmentation is filed beside it.
    DcmItem image;
    PutCopiedAttributes(source, image);
    Check(seg->importFromSourceImage(image, OFTrue), "import the source's study");
    // No frame of reference: the image has none to share. dcmseg holds the
    // module mandatory; its two attributes are made optional so that it is
    // left out.
    seg->getFrameOfReference().clearData();
    for (const DcmTagKey& tag : {DCM_FrameOfReferenceUID, DCM_PositionReferenceIndicator})
        seg->getFrameOfReference().getRules()->getByTag(tag)->setType("3");
    seg->getSeries().setSeriesDescription("Breast lesion outline");
    seg->getSeries().setSeriesNumber("901");
    // A breast: a paired part, whose Laterality the series gives.
    Check(seg->getSeries().setBodyPartExamined("BREAST"), "body part");
    if (source.laterality != 0)
        Check(seg->getSeries().setLaterality(source.laterality == 'L' ? DcmIODTypes::LATERALITY_L
                                                                      : DcmIODTypes::LATERALITY_R),
              "laterality");
    return seg;
}

// The one segment, a breast lesion found automatically (or with the user's
// correction), with the lesion's tracking identifier and UID; its number.
Uint16 AddLesionSegment(DcmSegmentation& seg, OutlineSource source, const ResultUids& uids) {
    DcmSegment* segment = nullptr;
    // A user's outline still rests on the tool's: semi-automatic, the
    // algorithm named either way.
    const DcmSegTypes::E_SegmentAlgoType algorithm =
        source == OutlineSource::kUser ? DcmSegTypes::SAT_SEMIAUTOMATIC : DcmSegTypes::SAT_AUTOMATIC;
    Check(DcmSegment::create(segment, "Breast lesion", Code(kCodeMorphologicallyAbnormalStructure),
                             Code(kCodeLesion), algorithm, kResultSoftwareName),
          "segment");
    const DSRCodedEntryValue breast = CMR_CID4031::getCodedEntry(CMR_CID4031::Breast);
    Check(segment->getGeneralAnatomyCode().getAnatomicRegion().set(breast.getCodeValue().c_str(),
                                                                   breast.getCodingSchemeDesignator().c_str(),
                                                                   breast.getCodeMeaning().c_str()),
          "anatomic region");
    Check(segment->setTrackingID(kResultTrackingIdentifier), "tracking identifier");
    Check(segment->setTrackingUID(uids.tracking.c_str()), "tracking UID");
    Uint16 segmentNumber = 0;
    Check(seg.addSegment(segment, segmentNumber), "add the segment");
    Check(seg.getDimensions().addDimensionIndex(DCM_ReferencedSegmentNumber, uids.dimension.c_str(),
                                                DCM_SegmentIdentificationSequence, "Segment"),
          "dimension");
    return segmentNumber;
}

// The frame derived from the source frame (its number only where the source
// is multi-frame): the outline filled as the measurements fill it; dcmseg
// sets every non-zero pixel.
void AddOutlineFrame(DcmSegmentation& seg, Uint16 segmentNumber, const DicomResultContent& result,
                     const ResultSource& source) {
    FGSegmentation segmentFg;
    Check(segmentFg.setReferencedSegmentNumber(segmentNumber), "segment number");
    FGFrameContent contentFg;
    Check(contentFg.setDimensionIndexValues(segmentNumber, 0), "dimension index");

    ImageSOPInstanceReferenceMacro* created = nullptr;
    Check(ImageSOPInstanceReferenceMacro::create(source.sopClassUid.c_str(), source.sopInstanceUid.c_str(),
                                                 created),
          "source reference");
    std::unique_ptr<ImageSOPInstanceReferenceMacro> reference(created);
    if (source.frameCount > 1)
        Check(reference->addReferencedFrameNumber(OFstatic_cast(Uint16, source.frame)), "source frame");
    OFVector<ImageSOPInstanceReferenceMacro> sources;
    sources.push_back(*reference);
    std::unique_ptr<FGDerivationImage> derivationFg(
        DcmSegmentation::createDerivationImageFG(sources, "Outline of a breast lesion by lesion-contour"));
    if (!derivationFg)
        throw DicomResultError(DicomResultFailure::kBuild,
                               "cannot build the segmentation: its derivation image reference");

    cv::Mat mask = FillOutline(result.outline, cv::Size(OFstatic_cast(int, source.columns),
                                                          OFstatic_cast(int, source.rows)));
    OFVector<FGBase*> perFrame;
    perFrame.push_back(&segmentFg);
    perFrame.push_back(&contentFg);
    perFrame.push_back(derivationFg.get());
    Check(seg.addFrame(mask.data, segmentNumber, perFrame), "add the frame");
}

// The source, listed once more in the instance references.
void AddSourceReference(DcmSegmentation& seg, const ResultSource& source) {
    IODReferences references;
    references.add(new IODImageReference(SourceAttribute(source, DCM_PatientID).c_str(),
                                         source.studyInstanceUid.c_str(), source.seriesInstanceUid.c_str(),
                                         source.sopInstanceUid.c_str(), source.sopClassUid.c_str()));
    if (seg.getCommonInstanceReference().addReferences(references, source.studyInstanceUid.c_str()) != 1)
        throw DicomResultError(DicomResultFailure::kBuild,
                               "cannot build the segmentation: its instance reference to the source");
}

// The frame is the source frame's pixels, one for one: Spatial Locations
// Preserved YES in each of its source image references, by which readers
// index a segmentation by its source frame when, as here, there is no frame
// of reference. dcmseg 3.6.7 does not write it.
void MarkSpatialLocationsPreserved(DcmItem& dataset) {
    DcmSequenceOfItems* frames = nullptr;
    if (dataset.findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, frames).bad() || frames == nullptr) return;
    for (unsigned long f = 0; f < frames->card(); ++f) {
        DcmSequenceOfItems* derivations = nullptr;
        if (frames->getItem(f)->findAndGetSequence(DCM_DerivationImageSequence, derivations).bad()) continue;
        for (unsigned long d = 0; d < derivations->card(); ++d) {
            DcmSequenceOfItems* sources = nullptr;
            if (derivations->getItem(d)->findAndGetSequence(DCM_SourceImageSequence, sources).bad()) continue;
            for (unsigned long i = 0; i < sources->card(); ++i)
                Check(sources->getItem(i)->putAndInsertString(DCM_SpatialLocationsPreserved, "YES"),
                      "spatial locations preserved");
        }
    }
}

WrittenInstance WrittenInstanceOf(DcmItem& dataset) {
    WrittenInstance written;
    OFString value;
    dataset.findAndGetOFString(DCM_SOPClassUID, value);
    written.sopClassUid = value.c_str();
    dataset.findAndGetOFString(DCM_SOPInstanceUID, value);
    written.sopInstanceUid = value.c_str();
    dataset.findAndGetOFString(DCM_SeriesInstanceUID, value);
    written.seriesInstanceUid = value.c_str();
    return written;
}

}  // namespace

WrittenInstance BuildDicomSegmentation(const DicomResultContent& result, const ResultSource& source,
                                       const ResultUids& uids, const DicomResultIdentity& identity,
                                       DcmFileFormat& file) {
    const std::unique_ptr<DcmSegmentation> seg = CreateSegmentation(source);
    const Uint16 segmentNumber = AddLesionSegment(*seg, result.outlineSource, uids);
    AddOutlineFrame(*seg, segmentNumber, result, source);
    AddSourceReference(*seg, source);

    DcmDataset& dataset = *file.getDataset();
    Check(seg->writeDataset(dataset), "write");
    CopyPatientStudyInstitution(source, dataset);
    // Without plane geometry the image's orientation is Patient Orientation's
    // (empty: an ultrasound image's orientation on the patient is unknown).
    if (!dataset.tagExists(DCM_PatientOrientation))
        Check(dataset.insertEmptyElement(DCM_PatientOrientation), "patient orientation");
    // The breast is a paired part: Laterality is required, empty when the
    // image does not say which.
    if (!dataset.tagExists(DCM_Laterality)) Check(dataset.insertEmptyElement(DCM_Laterality), "laterality");
    MarkSpatialLocationsPreserved(dataset);
    ApplyResultIdentity(identity, {uids.segmentation, uids.segmentationSeries}, dataset);
    return WrittenInstanceOf(dataset);
}

}  // namespace lesion::host
