// The design report: one HTML page of the design the ratings make.
#ifndef KORVANT_DRIVER_DESIGN_REPORT_H_
#define KORVANT_DRIVER_DESIGN_REPORT_H_

#include <string>

#include "formatting/design_summary.h"
#include "run/run_state.h"

namespace driver {

/// Rows of a facet's table and elements of a subset shown in the report.
constexpr size_t kReportRows = 100;
/// Rating categories drawn as bars.
constexpr size_t kReportBars = 60;

/// The page: self-contained (inline CSS and SVG, no script, nothing
/// fetched), made to read on a laptop screen and to print on A4. It holds
/// the run's figures, the linked subsets with their elements, a bar chart
/// of the rating categories, a table per facet of its elements with their
/// ratings (the lowest first) and a heat map of the pair counts.
/// `design` is null when the run wrote no ratings.
std::string designReportPage(const run::RunState& state, const fmt::DesignSummary* design);

/// Writes the page to the report file, which was created (under a
/// temporary name until the outputs take their names) with the label file.
void writeDesignReport(run::RunState& state, const fmt::DesignSummary* design);

}  // namespace driver

#endif  // KORVANT_DRIVER_DESIGN_REPORT_H_
