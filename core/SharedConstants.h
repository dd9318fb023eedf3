// The maker's shared names: document, file and format texts that every program of the maker knows by these names.
// Constant data, built before anything runs and never torn down, so each holds its value for the whole life of the
// process. The DICOM UID root is csDicomUidRoot (core/DicomUidRoot.h) and the value of a text that holds no number is
// dInfinity (core/DateNumberText.h).
#pragma once

#include "core/DicomUidRoot.h"

inline constexpr char16_t csCalibrationDataName[] = u"Calibration_Data";
inline constexpr char16_t csSystemXmlName[] = u"VexaSystem";
inline constexpr char16_t csCalibrationXmlName[] = u"VexaCalibration";
inline constexpr char16_t csProtocolXmlName[] = u"VexaProtocol";
inline constexpr char16_t csConfigXmlName[] = u"VexaConfig";
inline constexpr char16_t csDigestsXmlName[] = u"VexaDigests";
inline constexpr char16_t csLanguageXmlName[] = u"VexaLanguage";
inline constexpr char16_t csEnglishXmlName[] = u"VexaEnglish";
inline constexpr char16_t csXmlExtension[] = u".xml";
inline constexpr char16_t csCustomSuffix[] = u"-Custom";
// Number formats of the measurement texts drawn on report images.
inline constexpr char16_t csFormatOneDecimal[] = u"%2.1f";
inline constexpr char16_t csFormatNoDecimal[] = u"%2.0f";
// Names of the patient record file and of the factory and user defaults.
inline constexpr char16_t csPatientXmlName[] = u"Patient.xml";
inline constexpr char16_t csFactoryDefaultName[] = u"Factory Default";
inline constexpr char16_t csDefaultName[] = u"Default";
