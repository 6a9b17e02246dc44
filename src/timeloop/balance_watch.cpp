// What a run that ends normally says about itself at its end: a run that
// MAXSTP ended before TIMMAX, species budgets that did not balance, the
// mass the reaction step added where the transport left mass fractions
// below 0, and what the reaction of the cells counted (the divisions by
// zero of the rate programs).
#include <cmath>
#include <string>

#include "model/modules.h"
#include "model/utils.h"
#include "output/output.h"
#include "timeloop/coupling.h"
#include "timeloop/terva_state.h"

namespace {

std::string Real(double x) { return std::string(RealToStr(x).stripped()); }

// A share as a percentage of three digits ("2.23 %").
std::string Percent(double share) {
  return std::string(textio::strip(textio::sformat("(G12.3)", 100.0 * share))) + " %";
}

// A time in seconds, with its value in a larger unit where that reads
// better ("36000.00 s (10.0000 HRS)").
std::string Time(double t) {
  std::string text = Real(t) + " s";
  const std::string units = TimeText(t);
  if (std::fabs(t) >= 60.0 && units.find('*') == std::string::npos) text += " (" + units + ")";
  return text;
}

// "1-5, 9, 12-40", at most ten ranges, then ", ...".
std::string StepRanges(const std::vector<std::pair<int, int>>& ranges) {
  std::string text;
  std::size_t shown = 0;
  for (const auto& [from, to] : ranges) {
    if (shown == 10) return text + ", ...";
    text += (text.empty() ? "" : ", ") + std::to_string(from);
    if (to != from) text += "-" + std::to_string(to);
    ++shown;
  }
  return text;
}

void Remark(const std::string& line) { WriteToConsoleAndListing("(1X, A)", line); }

}  // namespace

void WatchBalances(TervaState& s, const arrays::Array1<double>& density) {
  if (s.ML == 1) return;  // no transport
  const int mode = BudgetMode(s);
  RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  // The budgets take the heat capacities as read; the transport of the step
  // may have left those of a solute.
  const double cw = rp.CW, cs = rp.CS;
  rp.CW = s.SavedCW;
  rp.CS = s.SavedCS;
  const bool coupled = s.Coupling != nullptr;
  const std::vector<SpeciesBalance> balances = SpeciesBalances(
      mode, rp.KTVSUM, ps.VOLNOD, ps.SW, ps.DSATDP, density, ps.QNODE, ps.PVEC, ps.POLD,
      ps.PBFLOW, ps.QSNODE, ps.UVEC, ps.UM1, ps.UM2, ps.UINFLW, ps.QUSRC, ps.USNODE, ps.CS1,
      ps.SORBL, ps.SORBR, s.PBCFACN, coupled ? s.Coupling->Transported() : nullptr,
      coupled ? s.Coupling->Clipped() : nullptr);
  rp.CW = cw;
  rp.CS = cs;
  WatchBalances(s, balances);
}

void WatchBalances(TervaState& s, const std::vector<SpeciesBalance>& balances) {
  const RunParameters& rp = gRunParameters;
  if (s.Balance.size() < balances.size()) s.Balance.resize(balances.size());
  for (std::size_t k = 0; k < balances.size(); ++k) {
    const SpeciesBalance& b = balances[k];
    TervaState::SpeciesWatch& w = s.Balance[k];
    ++w.steps;
    const double departure = std::fabs(b.stored - b.net);
    const double share =
        b.gross > 0.0 && departure > kRoundOffShare * b.content ? departure / b.gross : 0.0;
    if (share > kUnbalancedShare) {
      ++w.unbalancedSteps;
      if (!w.unbalanced.empty() && w.unbalanced.back().second == rp.ISTEP - 1) {
        w.unbalanced.back().second = rp.ISTEP;
      } else {
        w.unbalanced.emplace_back(rp.ISTEP, rp.ISTEP);
      }
    }
    if (share > w.largestShare) {
      w.largestShare = share;
      w.largestStep = rp.ISTEP;
    }
    if (b.clipped > 0.0) {
      w.clipped += b.clipped;
      ++w.clippedSteps;
    }
  }
}

void RemarkRunEnd(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  // MAXSTP set by the program (steady transport) or a run of the steady
  // flow alone (MAXSTP 0) ends as it was asked to; a TIMMAX beyond any time
  // a run can reach stands for no end time.
  if (s.KEND == 1 && rp.TIME < rp.TIMMAX && rp.TIMMAX <= kLargestTime && rp.KSTTRA != 1 &&
      rp.MAXSTP > 0) {
    Remark("NOTE: MAXSTP = " + std::to_string(rp.MAXSTP) +
           " time steps (data set 6) ended the run at " + Time(rp.TIME) + ", before TIMMAX = " +
           Time(rp.TIMMAX));
  }
  for (std::size_t k = 0; k < s.Balance.size(); ++k) {
    const TervaState::SpeciesWatch& w = s.Balance[k];
    const std::string name(gInitialStorage.SPCNAM(static_cast<int>(k) + 1).stripped());
    if (w.unbalancedSteps > 0) {
      Remark("WARNING: the budget of " + name + " does not balance: in " +
             std::to_string(w.unbalancedSteps) + " of " + std::to_string(w.steps) +
             " transport steps (steps " + StepRanges(w.unbalanced) +
             ") its stored change departed from its net inflow by more than " +
             Percent(kUnbalancedShare) + " of the gross flux, by at most " +
             Percent(w.largestShare) + " (step " + std::to_string(w.largestStep) +
             "); the budgets of the listing (CBUDG of data set 8A) show its terms");
    }
    if (w.clippedSteps > 0) {
      Remark("WARNING: the reaction module took mass fractions of " + name +
             " below 0 as 0 in " + std::to_string(w.clippedSteps) + " steps, which added " +
             Real(w.clipped) + " kg of it (the solute budgets book it with the chemical "
             "reactions)");
    }
  }
  if (s.Coupling != nullptr)
    for (const std::string& remark : s.Coupling->RunEndRemarks()) Remark(remark);
}
