// The updater records: member-wise special members, and the texts of the kind and the result.

#include "VekAnalytics/Maintenance.h"

#include "core/enum_text.h"
#include "core/take.h"

#include <cstddef>
#include <utility>

namespace VekAnalytics {

namespace {

using detail::EnumText;
using detail::Take;

// Implements the updater records as values that can be copied and moved, and keeps their kind and
// result as text. SetType and SetResult look the enumerator up in the tables below and store the
// text found, which GetType and GetResult return. Copying is the default, member by member, while
// the moves are written out with Take so that a moved-from record has empty strings and lists.
// Each derived record passes the base part to UpdaterUsageData first and then moves its own
// fields. A field added to a record must therefore also be added to its move constructor and move
// assignment.
constexpr EnumText<UpdaterUsageData::Type> kTypeTexts[] = {
    {UpdaterUsageData::PelixPatchInstallationInfo, "PelixPatchInstallationInfo"},
    {UpdaterUsageData::PelixPatches, "PelixPatches"},
    {UpdaterUsageData::PelixAPI, "PelixAPI"},
    {UpdaterUsageData::PelixQor, "PelixQor"},
    {UpdaterUsageData::PelixSilentPatch, "PelixSilentPatch"},
    {UpdaterUsageData::PelixSecurityPatch, "PelixSecurityPatch"},
};

// These texts are what the updater events record under "result", so changing one changes the
// recorded value.
constexpr EnumText<UpdaterUsageData::UpdateResult> kResultTexts[] = {
    {UpdaterUsageData::Success, "success"},
    {UpdaterUsageData::DownloadError, "downloadError"},
    {UpdaterUsageData::DownloadCancelled, "downloadCancelled"},
    {UpdaterUsageData::InstallError, "installError"},
    {UpdaterUsageData::InstallCancelled, "installCancelled"},
};

// A value missing from the table leaves field as it was.
template <class Enum, std::size_t N>
void StoreText(std::string& field, const EnumText<Enum> (&table)[N], Enum value) {
    // FindText's result is tested because assigning a null char pointer to a std::string is
    // undefined. After SetResult(Success), a call with a value that has no row still leaves
    // "success" in place.
    if (const char* text = detail::FindText(table, value)) {
        field = text;
    }
}

} // namespace

// Default initialization gives a plain number no value, unlike the strings, so duration is set to
// 0 here.
UpdaterUsageData::UpdaterUsageData() : duration(0) {}
UpdaterUsageData::UpdaterUsageData(const UpdaterUsageData& other) = default;
// A defaulted move would leave the source strings valid but with unspecified content; Take leaves
// them empty. duration is merely copied, so a source with duration 12 still has 12 afterwards.
// noexcept lets std::vector move records rather than copy them when it grows.
UpdaterUsageData::UpdaterUsageData(UpdaterUsageData&& other) noexcept
    : model(Take(other.model)),
      oem(Take(other.oem)),
      codebase(Take(other.codebase)),
      serialNumber(Take(other.serialNumber)),
      productID(Take(other.productID)),
      pelixAPIInstalledVersion(Take(other.pelixAPIInstalledVersion)),
      pelixAPIAvailableVersion(Take(other.pelixAPIAvailableVersion)),
      duration(other.duration),
      type(Take(other.type)),
      result(Take(other.result)) {}
UpdaterUsageData& UpdaterUsageData::operator=(const UpdaterUsageData& other) = default;
// Needs no self test: in a self-move, Take(other.model) carries "A" out into a temporary and
// empties model, and the assignment then puts "A" back. The same holds for the other strings, and
// duration is assigned to itself.
UpdaterUsageData& UpdaterUsageData::operator=(UpdaterUsageData&& other) noexcept {
    model = Take(other.model);
    oem = Take(other.oem);
    codebase = Take(other.codebase);
    serialNumber = Take(other.serialNumber);
    productID = Take(other.productID);
    pelixAPIInstalledVersion = Take(other.pelixAPIInstalledVersion);
    pelixAPIAvailableVersion = Take(other.pelixAPIAvailableVersion);
    duration = other.duration;
    // The kind and result are held as strings, so a moved-from record reports both as empty until
    // they are set again.
    type = Take(other.type);
    result = Take(other.result);
    return *this;
}
UpdaterUsageData::~UpdaterUsageData() = default;

void UpdaterUsageData::SetType(Type value) { StoreText(type, kTypeTexts, value); }
void UpdaterUsageData::SetResult(UpdateResult value) { StoreText(result, kResultTexts, value); }
// Returns a reference to the member, so it is valid only while the record lives and shows later
// changes by SetType or a move; copy the text to keep it.
const std::string& UpdaterUsageData::GetType() const { return type; }
const std::string& UpdaterUsageData::GetResult() const { return result; }

PelixAPIUpdaterUsageData::PelixAPIUpdaterUsageData() = default;
PelixAPIUpdaterUsageData::PelixAPIUpdaterUsageData(const PelixAPIUpdaterUsageData& other) = default;
// std::move is only a cast: the UpdaterUsageData constructor binds to the base part of other and
// empties the strings there.
PelixAPIUpdaterUsageData::PelixAPIUpdaterUsageData(PelixAPIUpdaterUsageData&& other) noexcept
    : UpdaterUsageData(std::move(other)) {}
PelixAPIUpdaterUsageData& PelixAPIUpdaterUsageData::operator=(const PelixAPIUpdaterUsageData& other) = default;
PelixAPIUpdaterUsageData& PelixAPIUpdaterUsageData::operator=(PelixAPIUpdaterUsageData&& other) noexcept {
    // The qualified name is needed: an unqualified operator= here would call this same function
    // again without end.
    UpdaterUsageData::operator=(std::move(other));
    return *this;
}
PelixAPIUpdaterUsageData::~PelixAPIUpdaterUsageData() = default;

PelixQorInstallUsageData::PelixQorInstallUsageData() = default;
PelixQorInstallUsageData::PelixQorInstallUsageData(const PelixQorInstallUsageData& other) = default;
// other is still read after std::move(other), which works because the base constructor takes only
// the base fields; the three Qor strings are untouched until Take moves them.
PelixQorInstallUsageData::PelixQorInstallUsageData(PelixQorInstallUsageData&& other) noexcept
    : UpdaterUsageData(std::move(other)),
      pelixQorInstalledVersion(Take(other.pelixQorInstalledVersion)),
      pelixQorAvailableVersion(Take(other.pelixQorAvailableVersion)),
      updatedQorViaOnboarding(Take(other.updatedQorViaOnboarding)) {}
PelixQorInstallUsageData& PelixQorInstallUsageData::operator=(const PelixQorInstallUsageData& other) = default;
PelixQorInstallUsageData& PelixQorInstallUsageData::operator=(PelixQorInstallUsageData&& other) noexcept {
    UpdaterUsageData::operator=(std::move(other));
    pelixQorInstalledVersion = Take(other.pelixQorInstalledVersion);
    pelixQorAvailableVersion = Take(other.pelixQorAvailableVersion);
    updatedQorViaOnboarding = Take(other.updatedQorViaOnboarding);
    return *this;
}
PelixQorInstallUsageData::~PelixQorInstallUsageData() = default;

PelixPatchesInstallationInfoData::PelixPatchesInstallationInfoData() = default;
PelixPatchesInstallationInfoData::PelixPatchesInstallationInfoData(const PelixPatchesInstallationInfoData& other) =
    default;
// Take on a vector hands over its storage and leaves an empty vector, so no patch text is copied.
PelixPatchesInstallationInfoData::PelixPatchesInstallationInfoData(PelixPatchesInstallationInfoData&& other) noexcept
    : UpdaterUsageData(std::move(other)),
      installedPatches(Take(other.installedPatches)),
      availablePatches(Take(other.availablePatches)) {}
PelixPatchesInstallationInfoData& PelixPatchesInstallationInfoData::operator=(
    const PelixPatchesInstallationInfoData& other) = default;
PelixPatchesInstallationInfoData& PelixPatchesInstallationInfoData::operator=(
    PelixPatchesInstallationInfoData&& other) noexcept {
    // The base call and each Take tolerate other being *this, so a self-move keeps the lists as
    // well as the common fields.
    UpdaterUsageData::operator=(std::move(other));
    installedPatches = Take(other.installedPatches);
    availablePatches = Take(other.availablePatches);
    return *this;
}
PelixPatchesInstallationInfoData::~PelixPatchesInstallationInfoData() = default;

PelixPatchesUpdaterUsageData::PelixPatchesUpdaterUsageData() = default;
PelixPatchesUpdaterUsageData::PelixPatchesUpdaterUsageData(const PelixPatchesUpdaterUsageData& other) = default;
PelixPatchesUpdaterUsageData::PelixPatchesUpdaterUsageData(PelixPatchesUpdaterUsageData&& other) noexcept
    : UpdaterUsageData(std::move(other)),
      installedPatches(Take(other.installedPatches)),
      availablePatches(Take(other.availablePatches)),
      installingPatches(Take(other.installingPatches)) {}
PelixPatchesUpdaterUsageData& PelixPatchesUpdaterUsageData::operator=(const PelixPatchesUpdaterUsageData& other) =
    default;
PelixPatchesUpdaterUsageData& PelixPatchesUpdaterUsageData::operator=(PelixPatchesUpdaterUsageData&& other) noexcept {
    UpdaterUsageData::operator=(std::move(other));
    installedPatches = Take(other.installedPatches);
    availablePatches = Take(other.availablePatches);
    installingPatches = Take(other.installingPatches);
    return *this;
}
PelixPatchesUpdaterUsageData::~PelixPatchesUpdaterUsageData() = default;

PelixSecurityPatchUsageData::PelixSecurityPatchUsageData() = default;
PelixSecurityPatchUsageData::PelixSecurityPatchUsageData(const PelixSecurityPatchUsageData& other) = default;
PelixSecurityPatchUsageData::PelixSecurityPatchUsageData(PelixSecurityPatchUsageData&& other) noexcept
    : UpdaterUsageData(std::move(other)), action(Take(other.action)) {}
PelixSecurityPatchUsageData& PelixSecurityPatchUsageData::operator=(const PelixSecurityPatchUsageData& other) = default;
PelixSecurityPatchUsageData& PelixSecurityPatchUsageData::operator=(PelixSecurityPatchUsageData&& other) noexcept {
    UpdaterUsageData::operator=(std::move(other));
    action = Take(other.action);
    return *this;
}
PelixSecurityPatchUsageData::~PelixSecurityPatchUsageData() = default;

// Runs the UpdaterUsageData constructor, so a new record starts with duration 0, as the other
// derived records do.
PelixSilentPatchUsageData::PelixSilentPatchUsageData() = default;
PelixSilentPatchUsageData::PelixSilentPatchUsageData(const PelixSilentPatchUsageData& other) = default;
PelixSilentPatchUsageData::PelixSilentPatchUsageData(PelixSilentPatchUsageData&& other) noexcept
    : UpdaterUsageData(std::move(other)), patchFile(Take(other.patchFile)) {}
PelixSilentPatchUsageData& PelixSilentPatchUsageData::operator=(const PelixSilentPatchUsageData& other) = default;
PelixSilentPatchUsageData& PelixSilentPatchUsageData::operator=(PelixSilentPatchUsageData&& other) noexcept {
    UpdaterUsageData::operator=(std::move(other));
    patchFile = Take(other.patchFile);
    return *this;
}
PelixSilentPatchUsageData::~PelixSilentPatchUsageData() = default;

} // namespace VekAnalytics
