#pragma once

#include <optional>
#include <string>

#include "copy/copy_job.h"

// What a page file or part keeps of the document as a whole, beyond its
// pages: how viewers open it, and what archives require of a PDF/A file.
namespace quirewell::internal {

// Copies into job->dst's catalog the source's /ViewerPreferences,
// /PageLayout and /PageMode (a mode that needs what the file does not have,
// bookmarks, attachments or layers, is left out), and its XMP /Metadata,
// given a new instance ID. A PDF/A source (one with /OutputIntents and XMP
// metadata) also has its output intents copied, the ICC profiles once per
// file, and the file gets a trailer /ID, as PDF/A requires. The IDs are
// derived from the source's /ID and the pages written, so that the same
// split writes the same bytes. Call once the pages, the form and the
// bookmarks are in job->dst. May longjmp; call only inside guarded().
void copy_document_settings(CopyJob* job);

// `xmp`, an XMP packet, with its xmpMM:InstanceID set to `instance_id`
// (added when it has none), the rest as it was. None when the packet is not
// one this can edit (no rdf:RDF element): it is then copied as it is.
std::optional<std::string> xmp_with_instance_id(const std::string& xmp, const std::string& instance_id);

}  // namespace quirewell::internal
