// What a run that ends normally says about itself at its end: a run that
// MAXSTP ended before TIMMAX, fluid and species budgets that did not
// balance, the water the nodes hold against what passed where the flow
// stores a change of density a step late, the mass below 0 the nodes
// carried through the reaction step where the transport left mass
// fractions below 0, and what the reaction of the cells counted (the
// divisions by zero of the rate programs).
#include <algorithm>
#include <cmath>
#include <string>

#include "model/modules.h"
#include "model/utils.h"
#include "fem/nodal_terms.h"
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
    if (!text.empty()) text += ", ";
    text += std::to_string(from);
    if (to != from) {
      text += '-';
      text += std::to_string(to);
    }
    ++shown;
  }
  return text;
}

void Remark(const std::string& line) { WriteToConsoleAndListing("(1X, A)", line); }

}  // namespace

BudgetInput StepBudgetInput(const TervaState& s, int mode, const arrays::Array1<double>& density,
                            bool written) {
  const bool coupled = s.Coupling != nullptr;
  // A run whose reaction module has reacted the nodes' water.
  const bool reacted = coupled && s.Coupling->Transported() != nullptr;
  return BudgetInput{.ML = mode,
                     .KTVSUM = gRunParameters.KTVSUM,
                     .CW = s.SavedCW,
                     .PBCFACN = s.PBCFACN,
                     .density = density,
                     .transported = coupled ? s.Coupling->Transported() : nullptr,
                     .deficit = coupled ? s.Coupling->Deficit() : nullptr,
                     .written = written,
                     .start = &s.WaterStart,
                     .end = &s.Water,
                     .stepReactedWater = reacted ? &s.Reacted.stepWater : nullptr,
                     .reactedWater = reacted ? &s.Reacted.water : nullptr,
                     .gains = reacted && s.Reacted.gains.size() > 0 ? &s.Reacted.gains : nullptr,
                     .transportStart = &s.TransportStartWater,
                     .transportStartU = &s.TransportStartU,
                     .transportEnd = &s.TransportWater,
                     .transportInflows =
                         MovesWithOwnFlow(s) ? &s.TransportFlow.inflows : nullptr};
}

namespace {

// Whether some species changes the fluid's density.
bool DensityLaw() {
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) {
    if (gInitialStorage.DRWDU(k) != 0.0) return true;
  }
  return false;
}

// Whether the watch books the water of the change of density that a flow
// storing it a step late leaves unbooked: transient flow with a density
// law whose steps do not find their own change of density.
bool WatchesDensityLag() {
  return gRunParameters.KSTFLO == 0 && !StepsOwnDensityChange() && DensityLaw();
}

// Whether the watch books the fluid budget: of transient flow, whose
// storage a step's pressure solution has to match (a steady flow stores
// nothing).
bool WatchesFluid() { return gRunParameters.KSTFLO == 0; }

// Counts a step whose departure was `share` of its gross flux.
void Record(TervaState::BalanceShares& w, double share, int step) {
  ++w.steps;
  if (share > kUnbalancedShare) {
    ++w.unbalancedSteps;
    if (!w.unbalanced.empty() && w.unbalanced.back().second == step - 1) {
      w.unbalanced.back().second = step;
    } else {
      w.unbalanced.emplace_back(step, step);
    }
  }
  if (share > w.largestShare) {
    w.largestShare = share;
    w.largestStep = step;
  }
}

// The share of the gross flux by which a stored change departed from the
// net inflow; 0 for a departure below kRoundOffShare of the content (what
// the nodes' fluid holds over the step's length: round-off).
double DepartureShare(double departure, double gross, double content) {
  departure = std::fabs(departure);
  return gross > 0.0 && departure > kRoundOffShare * content ? departure / gross : 0.0;
}

// The fluid budget of a step that solved the transient pressure: its
// stored change against its net inflow, and the water the nodes hold at
// the law's density of their values against what passed.
void WatchFluid(TervaState& s, const FluidLines& water) {
  const RunParameters& rp = gRunParameters;
  if (!WatchesFluid()) return;
  const double dt = rp.DTPREVP;
  TervaState::FluidWatch& w = s.Fluid;
  const double entered = water.in + std::max(water.reactions, 0.0) + water.shrunk;
  const double left = -water.out + std::max(-water.reactions, 0.0) + water.grown;
  Record(w, DepartureShare(water.total - water.net, std::max(entered, left), water.content),
         rp.ISTEP);
  w.held += (water.total + water.unbooked) * dt;
  w.passed += water.net * dt;
  w.entered += water.in * dt;
  w.booked += (water.total - water.net) * dt;
}

// The water of the change of density that a flow storing it a step late
// left unbooked in the step, and the step's whole departure of the water
// the nodes hold from what passed, as a share of the water exchanged.
void WatchDensityLag(TervaState& s, const FluidLines& water) {
  const RunParameters& rp = gRunParameters;
  if (!WatchesDensityLag()) return;
  TervaState::DensityLagWatch& w = s.DensityLag;
  ++w.steps;
  w.unbooked += water.unbooked * rp.DTPREVP;
  const double exchanged = std::max(water.in, -water.out);
  const double departure = water.total + water.unbooked - water.net;
  const double share = exchanged > 0.0 ? std::fabs(departure) / exchanged : 0.0;
  if (share > w.largestShare) {
    w.largestShare = share;
    w.largestStep = rp.ISTEP;
  }
}

}  // namespace

void WatchBalances(TervaState& s, const arrays::Array1<double>& density) {
  // A step of the pressure alone books the fluid budget alone.
  if (s.ML == 1 && !WatchesFluid()) return;
  BudgetInput in = StepBudgetInput(s, BudgetMode(s), density, false);
  in.fluidLines = WatchesFluid();
  WatchBalances(s, MASBAL(in));
}

void WatchBalances(TervaState& s, const StepBudgets& books) {
  if (books.fluid) {
    WatchFluid(s, books.water);
    WatchDensityLag(s, books.water);
  }
  const std::vector<SpeciesBalance>& balances = books.balances;
  const RunParameters& rp = gRunParameters;
  if (s.Balance.size() < balances.size()) s.Balance.resize(balances.size());
  for (std::size_t k = 0; k < balances.size(); ++k) {
    const SpeciesBalance& b = balances[k];
    TervaState::SpeciesWatch& w = s.Balance[k];
    Record(w, DepartureShare(b.stored - b.net, b.gross, b.content), rp.ISTEP);
    if (b.deficit > 0.0) {
      ++w.deficitSteps;
      if (b.deficit > w.deficit) {
        w.deficit = b.deficit;
        w.deficitStep = rp.ISTEP;
      }
    }
  }
}

namespace {

// "in 6 of 6 transport steps (steps 1-6) its stored change departed from
// its net inflow by more than 1.00 % of the gross flux, by at most 2.23 %
// (step 2)", the steps named by `steps`, the stored change by `stored`.
std::string Unbalanced(const TervaState::BalanceShares& w, const std::string& steps,
                       const std::string& stored) {
  return "in " + std::to_string(w.unbalancedSteps) + " of " + std::to_string(w.steps) + " " +
         steps + " (steps " + StepRanges(w.unbalanced) + ") " + stored +
         " departed from its net inflow by more than " + Percent(kUnbalancedShare) +
         " of the gross flux, by at most " + Percent(w.largestShare) + " (step " +
         std::to_string(w.largestStep) + ")";
}

// What brings the water a run of one pass a step (or of steps that solve
// the pressure or the transport alone) stores closer to what it should.
std::string WayOut() {
  const RunParameters& rp = gRunParameters;
  const std::string shorter = "shorter steps (DELT, DTMAX of data set 6)";
  if (rp.ITRMAX <= 1) return "ITRMAX above 1 (data set 7A) or " + shorter;
  if (rp.NPCYC > 1 || rp.NUCYC > 1) {
    return "every step solving the pressure and the transport (NPCYC and NUCYC of data set 6 "
           "at 1) or " + shorter;
  }
  return "smaller criteria of the outer iterations (CRITP and CRITU of data set 7A) or " +
         shorter;
}

}  // namespace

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
  const TervaState::FluidWatch& fluid = s.Fluid;
  if (fluid.unbalancedSteps > 0) {
    Remark("WARNING: the fluid budget does not balance: " +
           Unbalanced(fluid, "steps that solved the pressure", "the water it stored") +
           "; the error column of TOTAL_FLUID_MASS.DAT and the budgets of the listing (CBUDG of "
           "data set 8A) show its terms; " + WayOut() + " bring it closer");
  }
  const TervaState::DensityLagWatch& lag = s.DensityLag;
  if (lag.steps > 0 && lag.largestShare > 0.0) {
    const std::string why =
        rp.ITRMAX <= 1 ? "one pass a step, ITRMAX = 1"
                       : "steps that solve the pressure or the transport alone, NPCYC or NUCYC "
                         "of data set 6 above 1";
    Remark("NOTE: TRANSIENT flow with a density law (" + why +
           ") stores the water a step's change of density brings in the step after: the water "
           "the nodes hold departed from the fluid budget by up to " +
           Percent(lag.largestShare) + " of a step's inflow (step " +
           std::to_string(lag.largestStep) + "), by " + Real(fluid.held - fluid.passed) +
           " kg over the run from what the sources, specified pressures and reactions passed (" +
           Real(fluid.passed) + " kg; " + Real(fluid.entered) +
           " kg entered; the water held, at the law's density of the nodes' values, changed by " +
           Real(fluid.held) + " kg): " + Real(fluid.booked) +
           " kg that the fluid budget stored beyond its net inflow (its error column) and " +
           Real(lag.unbooked) + " kg of changes of density not yet stored, with the heat and "
           "solutes in them; " + WayOut() + " bring the water closer");
  }
  for (std::size_t k = 0; k < s.Balance.size(); ++k) {
    const TervaState::SpeciesWatch& w = s.Balance[k];
    const std::string name(gInitialStorage.SPCNAM(static_cast<int>(k) + 1).stripped());
    if (w.unbalancedSteps > 0) {
      Remark("WARNING: the budget of " + name + " does not balance: " +
             Unbalanced(w, "transport steps", "its stored change") +
             "; the budgets of the listing (CBUDG of data set 8A) show its terms");
    }
    if (w.deficitSteps > 0) {
      Remark("NOTE: the transport left mass fractions of " + name + " below 0 in " +
             std::to_string(w.deficitSteps) + " steps (a sharp front under Galerkin "
             "weighting, UPWFAC of data set 5): the reaction module reacted them at 0 and the "
             "nodes carried the part below 0 through the reaction step, at most " +
             Real(w.deficit) + " kg of it (step " + std::to_string(w.deficitStep) +
             "); no mass was added");
    }
  }
  if (s.Coupling != nullptr)
    for (const std::string& remark : s.Coupling->RunEndRemarks()) Remark(remark);
}
