// Fluid, solute and energy budgets of the step just finished.
//
// The budgets split the rates of change of fluid mass and of every
// species' mass or energy into storage, production, source and boundary
// terms.  The water every node holds at the step's start and at its end
// is the time loop's (NodeWater), which the budgets read and never write;
// boundary fluxes and sorption coefficients are recomputed for the budget
// alone, so that the simulation's results never depend on whether budgets
// are written.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fem/nodal_terms.h"
#include "model/soil_water.h"
#include "model/zone_data.h"
#include "output/output.h"
#include "output/result_common.h"

namespace {

// change / dt times a factor that is 0 in steady states: a steady state
// contributes no rate, whatever its step length.
double Rate(double factor, double change, double dt) {
  return factor == 0.0 ? 0.0 : change * factor / dt;
}

// The values of one node that the budget terms share: the water it holds
// at the step's start (w0) and at its end (w1), by volume of the node, and
// at the start of the species' budgets (wS: the end of the last step that
// solved the transport) and end (wT: the water the solutes are held in);
// the water the step's reaction step gave it
// (reacted) and those since the last pressure solution (reactedSince),
// per volume of the node.
struct NodeState {
  double V, P, Pold;     // volume, pressures now and at the step's start
  double phi, rhos;      // porosity and grain density of the zone
  int zone;
  NodeWaterValue w0, w1, wS, wT;
  double reacted = 0.0, reactedSince = 0.0;
  // The density of the water the flow left the node, before the step's
  // reaction step gave it what it gave.
  double FlowDensity() const {
    return w1.Volume() > 0.0 ? w1.rho - reacted / w1.Volume() : w1.rho;
  }
};

RealVector CopyOf(std::span<const double> values) {
  RealVector copy(values.size());
  std::copy(values.begin(), values.end(), copy.begin());
  return copy;
}

// The storage terms of one node and species: the rate of change du of U,
// and the rates of change of the species in the fluid, in the adsorbate (or
// of the energy in the grains) and with the mass of fluid.
struct StorageTerms {
  double du, Su, Sa, Sf;
};

// The budget terms of one species summed over the nodes: storage,
// production, sources, and the fluxes at specified pressures (L) and
// specified U (M).
struct SpeciesRates {
  double Su = 0.0, Sa = 0.0, Sf = 0.0, P1f = 0.0, P1s = 0.0, P0f = 0.0, P0s = 0.0;
  double Qu = 0.0, Qf = 0.0, L = 0.0, M = 0.0;
  double R = 0.0;  // gained in the reaction step
  // The mass below 0 that the nodes carried through the reaction step where
  // the transport left a mass fraction below 0 (the module reacted it at 0).
  double deficit = 0.0;
  // Everything that entered and everything that left, node by node and
  // record by record, storage apart.
  double in = 0.0, out = 0.0;
  // What the fluid holds, sum of c phi S rho V |U|.
  double content = 0.0;
  void AddFlux(double q) { (q > 0.0 ? in : out) += q > 0.0 ? q : -q; }
};

// The sorption coefficients of one species for the budget: views of the
// run's arrays, or of the budget's own values; an empty view stands for
// zeros (a solute without sorption).  A solute of a non-linear isotherm
// stores on the solid the change of its sorbed concentration; every other
// species CS1 times the change of U (its linear isotherm, or the heat
// capacity of the grains).
struct SorptionTerms {
  std::span<const double> cs1;  // column of the species
  std::span<const double> sorbl;
  std::span<const double> sorbr;
  bool nonlinear = false;
  double CS1(int i) const { return cs1[static_cast<std::size_t>(i - 1)]; }
  double SORBL(int i) const { return At(sorbl, i); }
  double SORBR(int i) const { return At(sorbr, i); }
  // The change of the sorbed concentration (or of the energy per mass of
  // grains) of species k at node i as U goes from `from` to `to`.
  double SolidChange(int i, int k, double from, double to) const {
    if (!nonlinear) return CS1(i) * (to - from);
    return SorbedConcentration(i, k, to) - SorbedConcentration(i, k, from);
  }

 private:
  static double At(std::span<const double> v, int i) {
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(i - 1)];
  }
};

class Budget {
 public:
  explicit Budget(const BudgetInput& in)
      : ML_(in.ML), KTVSUM_(in.KTVSUM), CW_(in.CW), written_(in.written),
        fluidLines_(in.written || in.fluidLines),
        VOLNOD_(gPrimaryStorage.VOLNOD), RHOEOS_(in.density), QNODE_(gPrimaryStorage.QNODE),
        PVEC_(gPrimaryStorage.PVEC), POLD_(gPrimaryStorage.POLD),
        QSNODE_(gPrimaryStorage.QSNODE), UVEC_(gPrimaryStorage.UVEC), UM1_(gPrimaryStorage.UM1),
        UM2_(gPrimaryStorage.UM2), UITR_(gPrimaryStorage.UITR), UINFLW_(gPrimaryStorage.UINFLW),
        QUSRC_(gPrimaryStorage.QUSRC), USNODE_(gPrimaryStorage.USNODE),
        CS1_(gPrimaryStorage.CS1), SORBL_(gPrimaryStorage.SORBL), SORBR_(gPrimaryStorage.SORBR),
        PBCFACN_(in.PBCFACN), UTRAN_(in.transported), DEFICIT_(in.deficit),
        start_(in.start), end_(in.end), stepReacted_(in.stepReactedWater),
        reactedSince_(in.reactedWater), GAINS_(in.gains), transportStart_(in.transportStart),
        USTART_(in.transportStartU), transportEnd_(in.transportEnd),
        INFLOWS_(in.transportInflows),
        pbflow_(gPrimaryStorage.PBFLOW) {
    const RunParameters& rp = gRunParameters;
    F_ = 1 - rp.KSTFLO / 2;
    T_ = 1 - rp.KSTTRA;
    for (int k = 1; k <= rp.NSPEC; ++k) densityLaw_ = densityLaw_ || gInitialStorage.DRWDU(k) != 0.0;
    dtp_ = rp.DTPREVP;
    dtu_ = rp.DTPREVU;
    dtu1_ = rp.DTPREVU1;
  }

  // Books the budgets (and writes them when asked to).
  StepBudgets Run() {
    StepBudgets books;
    if (written_) textio::write_fmt(ListingUnit(), "(\"1\")");
    TakeWater();
    if ((ML_ == 0 || ML_ == 1) && fluidLines_) {
      books.fluid = true;
      books.water = FluidBudget();
    } else if (ML_ == 0 || ML_ == 1) {
      TakeSpecifiedPressureFlows();
    }
    if (ML_ == 1) return books;
    for (int k = 1; k <= gRunParameters.NSPEC; ++k) SpeciesBudget(k, books);
    return books;
  }

 private:
  NodeState Node(int i) const {
    const TervaZoneModule::Data& zones = gTervaZoneModule;
    const int z = zones.NodeZoneNo(i);
    const NodeZoneRecord& r = zones.NodeZone(z);
    const std::size_t at = static_cast<std::size_t>(i - 1);
    const NodeWaterValue w0 = (*w0_)[at];
    const bool periodStart = transportStart_ != nullptr && w0_ != &w0Own_ &&
                             transportStart_->Holds(gRunParameters.NN);
    const auto entry = [at](const std::vector<double>* v) {
      return v != nullptr && at < v->size() ? (*v)[at] : 0.0;
    };
    const NodeWaterValue w1 = (*w1_)[at];
    const bool periodEnd = periodStart && transportEnd_ != nullptr &&
                           transportEnd_->Holds(gRunParameters.NN);
    return {VOLNOD_(i), PVEC_(i), POLD_(i), r.POR, r.RHOS, z, w0, w1,
            periodStart ? transportStart_->nodes[at] : w0,
            periodEnd ? transportEnd_->nodes[at] : w1, entry(stepReacted_), entry(reactedSince_)};
  }

  // U of species k at node i at the start of the species' budget: at the
  // end of the last step that solved the transport, as its reaction step
  // left it (UM1 where the time loop hands none).
  double StartValue(int i, int k) const {
    if (USTART_ != nullptr && USTART_->extent1() >= static_cast<std::size_t>(i) &&
        USTART_->extent2() >= static_cast<std::size_t>(k) && w0_ != &w0Own_) {
      return (*USTART_)(i, k);
    }
    return UM1_(i, k);
  }

  // The water the nodes hold at the step's start and at its end: the time
  // loop's, or where it hands none, the water at the step's start
  // (WaterAtStepStart) and at the pressure solved with the density stored.
  // A step that solves no pressure moves no water.
  void TakeWater() {
    const int NN = gRunParameters.NN;
    const bool moved = ML_ != 2 && F_ != 0.0;
    // The time loop's water at the step's end differs from the start only
    // by the water a step that solved the transient pressure moved, and what
    // reaction steps gave it.
    if (start_ != nullptr && end_ != nullptr && start_->Holds(NN) && end_->Holds(NN)) {
      w0_ = &start_->nodes;
      w1_ = &end_->nodes;
      return;
    }
    const bool transient = gRunParameters.KSTFLO == 0;
    w0Own_.resize(static_cast<std::size_t>(NN));
    w1Own_.resize(static_cast<std::size_t>(NN));
    for (int i = 1; i <= NN; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1);
      w0Own_[at] = NodeWaterAt(i, moved ? POLD_(i) : PVEC_(i),
                               transient ? LawDensity(i, UM1_) : RHOEOS_(i));
      w1Own_[at] = moved ? NodeWaterAt(i, PVEC_(i), RHOEOS_(i)) : w0Own_[at];
    }
    w0_ = &w0Own_;
    w1_ = &w1Own_;
  }

  // U of species k at node i that the density of the water held at the
  // step's start (`end` false) or at its end was taken at.
  double DensityValue(int i, int k, bool end) const {
    const NodeWater* water = end ? end_ : start_;
    if (w0_ != &w0Own_ && water != nullptr && !water->U.empty()) return water->Uof(i, k);
    return end ? UITR_(i, k) : UM1_(i, k);
  }

  // U of species k at node i as the transport left it, before the reaction
  // step: the values of the fluxes of the step.
  double Transported(int i, int k) const {
    return UTRAN_ != nullptr ? (*UTRAN_)(i, k) : UVEC_(i, k);
  }

  // Rate of change of the water node i holds by the change of density that
  // species k made, from the density of the water held at the step's start
  // to that of its end, in the water held at the start.
  double DensityTerm(const NodeState& n, int i, int k) const {
    if (F_ == 0.0 || ML_ == 2) return 0.0;
    const double change = DensityValue(i, k, true) - DensityValue(i, k, false);
    return Rate(F_, gInitialStorage.DRWDU(k) * F_ * n.V * n.w0.Volume() * change, dtp_);
  }

  // Rate of change of the water node i holds by its pressure: the water
  // gained at the density the flow left it at the step's end.
  double PressureTerm(const NodeState& n) const {
    return Rate(F_, n.FlowDensity() * F_ * n.V * (n.w1.Volume() - n.w0.Volume()), dtp_);
  }

  // Rate of change of the water node i holds by a change of its density
  // that no species' law gives: the flow's replacing the water a reaction
  // step gave (or a restart's density) by the law's.  0 where the density
  // of the water held is the law's at both ends.
  double OtherDensityTerm(const NodeState& n, int i) const {
    if (F_ == 0.0 || ML_ == 2) return 0.0;
    double law = 0.0;
    for (int k = 1; k <= gRunParameters.NSPEC && densityLaw_; ++k) {
      law += gInitialStorage.DRWDU(k) * (DensityValue(i, k, true) - DensityValue(i, k, false));
    }
    return Rate(F_, F_ * n.V * n.w0.Volume() * (n.FlowDensity() - n.w0.rho - law), dtp_);
  }

  // The water the reaction steps since the last pressure solution gave
  // node i, as a rate over the time since then.
  double ReactionWater(const NodeState& n) const {
    return dtp_ > 0.0 ? n.V * n.reactedSince / dtp_ : 0.0;
  }

  FluidLines FluidBudget() {
    const RunParameters& rp = gRunParameters;
    const int nspec = rp.NSPEC;
    const double F = F_;

    // Boundary water fluxes at the first node of every row; the second
    // species' column is 0 in a one-species run.
    if (written_) ForEachRowStart([&](int i) {
      const NodeState n = Node(i);
      const double W = PressureTerm(n);
      const double C1 = DensityTerm(n, i, 1);
      const double C2 = nspec >= 2 ? DensityTerm(n, i, 2) : 0.0;
      textio::write_fmt(kBoundaryWaterFluxUnit, "(I8, 4E15.7)", i, W, C1, C2);
    });

    double srcIn = 0.0, srcOut = 0.0;
    for (int i = 1; i <= rp.NN; ++i) {
      const double q = QNODE_(i);
      if (q > 0.0) srcIn += q;
      if (q < 0.0) srcOut += q;
    }

    double storPIn = 0.0, storPOut = 0.0;
    std::vector<double> storUIn(static_cast<std::size_t>(nspec) + 1, 0.0);
    std::vector<double> storUOut(storUIn.size(), 0.0);
    // The change of the water the nodes hold by their law's density (at U
    // of the step's end against U of its start) that the storage lines do
    // not book: what the law gives beyond the water held.
    double unbooked = 0.0;
    // The water the reaction steps gave the nodes (which they store), and
    // the change of density of the water held that no law gives.
    double reactions = 0.0, other = 0.0, otherActive = 0.0;
    double grown = 0.0, shrunk = 0.0, content = 0.0;
    for (int i = 1; i <= rp.NN; ++i) {
      const NodeState n = Node(i);
      const double sp = PressureTerm(n);
      (sp > 0.0 ? storPIn : storPOut) += sp;
      const double gave = ReactionWater(n);
      reactions += gave;
      const double od = OtherDensityTerm(n, i);
      other += od;
      otherActive += std::abs(od);
      double stored = sp + od + gave;
      for (int k = 1; k <= nspec; ++k) {
        const double su = DensityTerm(n, i, k);
        (su > 0.0 ? storUIn : storUOut)[static_cast<std::size_t>(k)] += su;
        stored += su;
      }
      (stored > 0.0 ? grown : shrunk) += std::abs(stored);
      if (dtp_ > 0.0) content += n.V * n.w1.Mass() / dtp_;
      if (F == 0.0 || !densityLaw_) continue;
      // The change of the water at the law's density of the values less
      // the change of the water held (with what the reaction step gave it).
      const double law = n.V *
                         (LawDensity(i, UVEC_) * n.w1.Volume() - LawDensity(i, UM1_) * n.w0.Volume()) /
                         dtp_;
      unbooked += law - n.V * (n.w1.Mass() - n.w0.Mass()) / dtp_;
    }
    double total = storPIn + storPOut + other + reactions;
    double active = storPIn - storPOut + otherActive + std::abs(reactions);
    for (int k = 1; k <= nspec; ++k) {
      total += storUIn[static_cast<std::size_t>(k)] + storUOut[static_cast<std::size_t>(k)];
      active += storUIn[static_cast<std::size_t>(k)] - storUOut[static_cast<std::size_t>(k)];
    }

    TakeSpecifiedPressureFlows();
    double bndIn = 0.0, bndOut = 0.0;
    for (int p = 1; p <= rp.NPBC; ++p) (pbflow_(p) > 0.0 ? bndIn : bndOut) += pbflow_(p);

    const double net = srcIn + srcOut + bndIn + bndOut + reactions;
    const double act = 0.5 * (active + srcIn - srcOut + bndIn - bndOut + std::abs(reactions));
    const double err = act != 0.0 ? (total - net) * 100.0 / act : 0.0;
    FluidLines lines{storPIn,       storPOut,       {},  {}, total, srcIn + bndIn,
                     srcOut + bndOut, net, err};
    lines.reactions = reactions;
    lines.unbooked = unbooked;
    lines.grown = grown;
    lines.shrunk = shrunk;
    lines.content = content;
    lines.storedUIn.assign(storUIn.begin() + 1, storUIn.end());
    lines.storedUOut.assign(storUOut.begin() + 1, storUOut.end());
    if (written_) WriteFluidBudget(lines);
    return lines;
  }

  void WriteFluidBudget(const FluidLines& lines) const {
    const RunParameters& rp = gRunParameters;
    const PrimaryStorage& ps = gPrimaryStorage;
    const auto species = [&](const std::vector<double>& v, int k) {
      return k <= rp.NSPEC ? v[static_cast<std::size_t>(k - 1)] : 0.0;
    };
    // A run with the reaction module books the water its reactions gave
    // as a twelfth value, which the net inflow holds.
    if (reactedSince_ != nullptr) {
      textio::write_fmt(kTotalFluidMassUnit, "(I6, 15E15.7)", rp.ISTEP, lines.storedPIn,
                        species(lines.storedUIn, 1), species(lines.storedUIn, 2), lines.storedPOut,
                        species(lines.storedUOut, 1), species(lines.storedUOut, 2), lines.total,
                        lines.in, lines.out, lines.net, lines.err, lines.reactions);
    } else {
      textio::write_fmt(kTotalFluidMassUnit, "(I6, 15E15.7)", rp.ISTEP, lines.storedPIn,
                        species(lines.storedUIn, 1), species(lines.storedUIn, 2), lines.storedPOut,
                        species(lines.storedUOut, 1), species(lines.storedUOut, 2), lines.total,
                        lines.in, lines.out, lines.net, lines.err);
    }

    if (KTVSUM_ != 4 && rp.NSOP > 1) {
      bool headed = false;
      for (int j = 1; j <= rp.NSOP - 1; ++j) {
        if (QSNODE_(j) >= 0) continue;
        if (!headed) {
          textio::write_fmt(ListingUnit(),
                            "(/, /, /, 22X, \"TIME-DEPENDENT FLUID SOURCES OR SINKS\", /, /, 22X, "
                            "\" NODE\", 5X, \"INFLOW(+)/OUTFLOW(-)\", /, 37X, "
                            "\"  (MASS/SECOND)\", /, /)");
          headed = true;
        }
        const int n = -QSNODE_(j);
        textio::write_fmt(ListingUnit(), "(18X, I9, 10X, E15.7)", n, QNODE_(n));
      }
    }

    for (int p = 1; p <= rp.NPBC; ++p) {
      textio::write_fmt(kNodewiseFluidMassUnit, "(I8, 4E15.7)", std::abs(ps.PBCNodes(p).node),
                        pbflow_(p));
    }
  }

  // The budget's copy of the flows at the specified pressures, which the
  // fluid budget books and the species' budgets take: none at a node
  // switched off.
  void TakeSpecifiedPressureFlows() {
    for (int p = 1; p <= gRunParameters.NPBC; ++p) pbflow_(p) = SpecifiedPressureInflow(p);
  }

  // The fluid entering at specified-pressure record p: as the time loop
  // took it from the flow terms of the pressure solved (the flow the
  // transport carried there), which PBCFACN (PBC - P) gives only to the
  // round-off of a stiff PBCFACN; none at a node switched off.
  double SpecifiedPressureInflow(int p) const { return PBCFACN_(p) == 0.0 ? 0.0 : pbflow_(p); }

  // The water entering at specified-pressure record p that the transport
  // moved with: that of the pressure solved, or of the transport's own
  // period; none at a node switched off.
  double TransportInflow(int p) const {
    const auto at = static_cast<std::size_t>(p - 1);
    if (INFLOWS_ == nullptr || at >= INFLOWS_->size()) return pbflow_(p);
    return PBCFACN_(p) == 0.0 ? 0.0 : (*INFLOWS_)[at];
  }

  // The sorption coefficients of species k: computed for a sorbing solute
  // (from the step's values, the module's arrays untouched), zero for a
  // solute without sorption, as they stand otherwise.
  SorptionTerms Sorption(int k) {
    const RunParameters& rp = gRunParameters;
    const PrimaryStorage& ps = gPrimaryStorage;
    const bool none = gInitialStorage.ADSMOD(k) == "NONE";
    if (rp.ME <= 0 && !none) {
      // The coefficients at the step's end, computed for the budget alone
      // (a model of no known name keeps those of the run).
      cs1Own_ = CopyOf(CS1_.column(k));
      sorblOwn_ = ps.SORBL;
      sorbrOwn_ = ps.SORBR;
      SorptionCoefficients(k, ps.UITR, ps.UM1,
                           {cs1Own_.span(), sorblOwn_.span(), sorbrOwn_.span()});
      const bool linear = gInitialStorage.ADSMOD(k) == "LINEAR";
      return {cs1Own_.span(), sorblOwn_.span(), sorbrOwn_.span(), !linear};
    }
    if (!none) return {CS1_.column(k), SORBL_.span(), SORBR_.span()};
    return {CS1_.column(k), {}, {}};
  }

  // The balance of species k from its rates r and the fluxes bnd at the
  // specified pressures (those at specified U in the budget's PBFLOW).
  SpeciesBalance Balance(int k, SpeciesRates r, const std::vector<double>& bnd) const {
    for (double q : bnd) r.AddFlux(q);
    for (int q = 1; q <= gInitialStorage.NUBCK(k); ++q) {
      r.AddFlux(pbflow_(gRunParameters.NPBC + q));
    }
    SpeciesBalance b;
    b.stored = r.Su + r.Sa + r.Sf;
    b.net = r.P1f + r.P1s + r.P0f + r.P0s + r.Qu + r.Qf + r.L + r.M + r.R;
    // Storage that grew took what entered; storage that shrank gave.
    const double in = r.in + (b.stored < 0.0 ? -b.stored : 0.0);
    const double out = r.out + (b.stored > 0.0 ? b.stored : 0.0);
    b.gross = in > out ? in : out;
    b.deficit = r.deficit;
    b.content = dtu_ > 0.0 ? r.content / dtu_ : 0.0;
    return b;
  }

  void SpeciesBudget(int k, StepBudgets& books) {
    const RunParameters& rp = gRunParameters;
    const double c = k == rp.KENRGY ? CW_ : 1.0;
    if (written_) {
      textio::write_fmt(ListingUnit(), "(/, /, 11X, \"[SPECIES \", I3, \"] - \", A)", k,
                        gInitialStorage.SPCNAM(k).stripped());
    }
    const SorptionTerms sorption = Sorption(k);
    SpeciesRates rates = NodalRates(k, c, sorption);
    if (written_ && k == rp.NSPEC) WriteBoundarySaltFluxes(k, c, sorption);
    std::vector<double> bnd;
    rates.L = SpecifiedPressureFlux(k, c, bnd, written_);
    rates.M = SpecifiedUFlux(k);
    books.balances.push_back(Balance(k, rates, bnd));
    const SpeciesRates& r = rates;
    books.lines.push_back(
        {r.Su, r.Sa, r.Sf, r.P1f, r.P1s, r.P0f, r.P0s, r.Qf, r.L, r.Qu, r.M, r.R});
    if (!written_) return;
    WriteSpeciesBudget(k, rates);
    SpeciesTables(k, c, bnd);
  }

  SpeciesRates NodalRates(int k, double c, const SorptionTerms& sorption) const {
    const TervaZoneModule::Data& zones = gTervaZoneModule;
    SpeciesRates r;
    for (int i = 1; i <= gRunParameters.NN; ++i) {
      const NodeState n = Node(i);
      const ProdSorpRecord& prod = zones.ProdSorpZone(n.zone);
      // The step's production and fluxes act on U as the transport solved
      // it; what the reaction step made of it is its own term.
      const double U = Transported(i, k);
      const StorageTerms st = Storage(n, i, k, c, sorption);
      // The water held at the step's end holds the reacted values; the
      // reaction changed U in all of it.
      const double held = n.V * n.wT.Mass();
      const double Srho = n.w1.pores * n.w1.rho;
      r.content += c * held * std::abs(UVEC_(i, k));
      r.Su += st.Su;
      r.Sa += st.Sa;
      r.Sf += st.Sf;
      double reaction = 0.0;
      if (GAINS_ != nullptr && GAINS_->extent1() >= static_cast<std::size_t>(i) &&
          GAINS_->extent2() >= static_cast<std::size_t>(k)) {
        // What the reaction steps since the last transport solution gave
        // the node's water and sorbed phase.
        reaction = Rate(T_, c * n.V * (*GAINS_)(i, k), dtu_);
      } else if (UTRAN_ != nullptr) {
        const double reacted = UVEC_(i, k);
        reaction =
            Rate(T_, c * held * (reacted - U), dtu_) +
            Rate(T_, (1.0 - n.phi) * n.rhos * n.V * sorption.SolidChange(i, k, U, reacted), dtu_);
      }
      if (DEFICIT_ != nullptr) {
        r.deficit += c * held * (*DEFICIT_)(i, k);
      }
      const double terms[] = {
          prod.PRODF1(k) * Srho * n.V * U,
          prod.PRODS1(k) * (1.0 - n.phi) * n.rhos * n.V *
              (sorption.SORBL(i) * U + sorption.SORBR(i)),
          prod.PRODF0(k) * Srho * n.V,
          prod.PRODS0(k) * (1.0 - n.phi) * n.rhos * n.V,
          QUSRC_(i, k),
          SourceInflow(i, k, c),
          reaction,
      };
      r.P1f += terms[0];
      r.P1s += terms[1];
      r.P0f += terms[2];
      r.P0s += terms[3];
      r.Qu += terms[4];
      r.Qf += terms[5];
      r.R += terms[6];
      for (double q : terms) r.AddFlux(q);
    }
    return r;
  }

  // The storage terms at the first node of every row.
  void WriteBoundarySaltFluxes(int k, double c, const SorptionTerms& sorption) const {
    ForEachRowStart([&](int i) {
      const NodeState n = Node(i);
      const StorageTerms st = Storage(n, i, k, c, sorption);
      // A steady pressure or transport has no rate of change.
      textio::write_fmt(kBoundarySaltFluxUnit, "(2I8, 10E15.7)", k, i, st.du,
                        Rate(F_, n.P - n.Pold, dtp_), Rate(T_, UM1_(i, k) - UM2_(i, k), dtu1_),
                        st.Su, st.Sa, st.Sf);
    });
  }

  // Specified pressures: fluid entering carries the record's U, fluid
  // leaving the node's.  bnd receives the flux of every record; returns
  // their sum.
  double SpecifiedPressureFlux(int k, double c, std::vector<double>& bnd, bool write = true) const {
    const PrimaryStorage& ps = gPrimaryStorage;
    double L = 0.0;
    for (int p = 1; p <= gRunParameters.NPBC; ++p) {
      const SpecifiedPressureNode& record = ps.PBCNodes(p);
      const int n = std::abs(record.node);
      const double flow = TransportInflow(p);
      const double q = flow <= 0.0 ? c * flow * Transported(n, k) : c * flow * record.UBC(k);
      bnd.push_back(q);
      L += q;
      if (write) textio::write_fmt(kNodewiseSoluteMassUnit, "(2I8, 4E15.7)", k, n, q);
    }
    return L;
  }

  // Specified U: the penalty flux of every record, kept after the
  // specified-pressure fluxes in the budget's copy of PBFLOW; returns their
  // sum.
  double SpecifiedUFlux(int k) {
    const RunParameters& rp = gRunParameters;
    const InitialStorage& ini = gInitialStorage;
    double M = 0.0;
    for (int q = 1; q <= ini.NUBCK(k); ++q) {
      const SpecifiedUNode& record = gPrimaryStorage.UBCNodes(k)(q);
      const int n = std::abs(record.node);
      pbflow_(rp.NPBC + q) = (record.value - Transported(n, k)) * ini.UBCFAC(k);
      M += pbflow_(rp.NPBC + q);
    }
    return M;
  }

  // The energy budget in the listing, or the solute budget in the listing
  // and the total solute mass file.
  void WriteSpeciesBudget(int k, const SpeciesRates& r) const {
    const RunParameters& rp = gRunParameters;
    const int lst = ListingUnit();
    const auto [Su, Sa, Sf, P1f, P1s, P0f, P0s, Qu, Qf, L, M, R, deficit, in, out,
                content] = r;
    if (k == rp.KENRGY) {
      textio::write_fmt(
          lst,
          "(/, /, 11X, \"E N E R G Y   B U D G E T      AFTER TIME STEP \", I5, "
          "\",   IN (ENERGY/SECOND)\", /, /, /, 11X, E15.7, 5X, \"NET RATE OF \", "
          "\"INCREASE(+)/DECREASE(-) OF ENERGY IN FLUID DUE TO TEMPERATURE\", \" CHANGE\", /, "
          "11X, E15.7, 5X, \"NET RATE OF INCREASE(+)/DECREASE(-) \", \"OF ENERGY IN SOLID GRAINS\", "
          "/, 11X, E15.7, 5X, \"NET RATE OF \", \"INCREASE(+)/DECREASE(-) OF ENERGY IN FLUID DUE TO "
          "CHANGE IN \", \"MASS OF FLUID\", /, /, 11X, E15.7, 5X, \"NET ZERO-ORDER PRODUCTION(+)/\", "
          "\"LOSS(-) OF ENERGY IN FLUID\", /, 11X, E15.7, 5X, \"NET ZERO-ORDER \", "
          "\"PRODUCTION(+)/LOSS(-) OF ENERGY IN SOLID GRAINS\", /, 11X, E15.7, 5X, "
          "\"NET GAIN(+)/LOSS(-) OF ENERGY THROUGH FLUID \", \"SOURCES AND SINKS\", /, 11X, E15.7, "
          "5X, \"NET GAIN(+)/LOSS(-) OF \", \"ENERGY THROUGH INFLOWS OR OUTFLOWS AT POINTS OF "
          "SPECIFIED \", \"PRESSURE\", /, 11X, E15.7, 5X, \"NET GAIN(+)/LOSS(-) OF ENERGY \", "
          "\"THROUGH ENERGY SOURCES AND SINKS\", /, 11X, E15.7, 5X, \"NET GAIN(+)\", "
          "\"/LOSS(-) OF ENERGY THROUGH POINTS OF SPECIFIED TEMPERATURE\")",
          rp.ISTEP, Su, Sa, Sf, P0f, P0s, Qf, L, Qu, M);
      // The mass the reaction module's cells dissolved or precipitated
      // brought the node's heat into the water or took it out.
      if (UTRAN_ != nullptr) {
        textio::write_fmt(lst,
                          "(11X, E15.7, 5X, \"NET GAIN(+)/LOSS(-) OF ENERGY THROUGH \", "
                          "\"CHEMICAL REACTIONS\")",
                          R);
      }
    } else {
      const double net = P1f + P1s + P0f + P0s + Qu + Qf + L + M + R;
      textio::write_fmt(kTotalSoluteMassUnit, "(I6, 3E15.7)", rp.ISTEP, Su + Sa + Sf, net);
      textio::write_fmt(
          lst,
          "(/, /, 11X, \"S O L U T E   B U D G E T      AFTER TIME STEP \", I5, "
          "\",   IN (SOLUTE MASS/SECOND)\", /, /, /, 11X, E15.7, 5X, \"NET RATE OF \", "
          "\"INCREASE(+)/DECREASE(-) OF SOLUTE DUE TO CONCENTRATION CHANGE\", /, 11X, E15.7, 5X, "
          "\"NET RATE OF INCREASE(+)/DECREASE(-) OF \", \"ADSORBATE\", /, 11X, E15.7, 5X, "
          "\"NET RATE OF INCREASE(+)/\", \"DECREASE(-) OF SOLUTE DUE TO CHANGE IN MASS OF FLUID\", "
          "/, /, 11X, E15.7, 5X, \"NET FIRST-ORDER PRODUCTION(+)/DECAY(-) OF SOLUTE\", /, 11X, "
          "E15.7, 5X, \"NET FIRST-ORDER PRODUCTION(+)/DECAY(-) OF \", \"ADSORBATE\", /, 11X, E15.7, "
          "5X, \"NET ZERO-ORDER PRODUCTION(+)/\", \"DECAY(-) OF SOLUTE\", /, 11X, E15.7, 5X, "
          "\"NET ZERO-ORDER \", \"PRODUCTION(+)/DECAY(-) OF ADSORBATE\", /, 11X, E15.7, 5X, "
          "\"NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH FLUID SOURCES AND SINKS\", /, 11X, E15.7, 5X, "
          "\"NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH \", \"INFLOWS OR OUTFLOWS AT POINTS OF SPECIFIED "
          "PRESSURE\", /, 11X, E15.7, 5X, \"NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH \", "
          "\"SOLUTE SOURCES AND SINKS\", /, 11X, E15.7, 5X, \"NET GAIN(+)/LOSS(-)\", "
          "\" OF SOLUTE AT POINTS OF SPECIFIED CONCENTRATION\")",
          rp.ISTEP, Su, Sa, Sf, P1f, P1s, P0f, P0s, Qf, L, Qu, M);
      // The reaction module's cells gained or lost it: dissolved from or
      // bound to their minerals, exchangers and other reactants.
      if (UTRAN_ != nullptr) {
        textio::write_fmt(lst,
                          "(11X, E15.7, 5X, \"NET GAIN(+)/LOSS(-) OF SOLUTE THROUGH \", "
                          "\"CHEMICAL REACTIONS\")",
                          R);
      }
    }
  }

  StorageTerms Storage(const NodeState& n, int i, int k, double c,
                       const SorptionTerms& sorption) const {
    // From the state at the end of the last step that solved the transport
    // (the step's start where no step before it reacted alone).
    const double U = UVEC_(i, k), U1 = StartValue(i, k);
    const double du = Rate(T_, U - U1, dtu_);
    // The fluid's mass changes with the pressure and with the density, which
    // every species moves, and with what the reaction steps gave it: the
    // water the node holds at the step's end less what it held at the start
    // of the species' budget.
    double sf = 0.0;
    if (w0_ != &w0Own_) {
      sf = dtu_ > 0.0 ? c * U * n.V * (n.wT.Mass() - n.wS.Mass()) / dtu_ : 0.0;
    } else if (F_ != 0.0) {
      sf = c * U * Rate(F_, F_ * n.V * (n.w1.Mass() - n.w0.Mass()), dtp_);
    }
    // The fluid holds the water held at the start times the change of U;
    // U times the water gained is in sf.
    const double sa = sorption.nonlinear
                          ? (1.0 - n.phi) * n.rhos * n.V *
                                Rate(T_, sorption.SolidChange(i, k, U1, U), dtu_)
                          : (1.0 - n.phi) * n.rhos * n.V * du * sorption.CS1(i);
    return {du, c * n.wS.Mass() * n.V * du, sa, sf};
  }

  // Solute or energy entering with fluid at a source, or leaving at a sink.
  double SourceInflow(int n, int k, double c) const {
    const double q = QNODE_(n);
    return q <= 0.0 ? c * q * Transported(n, k) : c * q * UINFLW_(n, k);
  }

  void SpeciesTables(int k, double c, const std::vector<double>& bnd) {
    const RunParameters& rp = gRunParameters;
    const InitialStorage& ini = gInitialStorage;
    const PrimaryStorage& ps = gPrimaryStorage;
    const int lst = ListingUnit();
    const bool energyRun = rp.ME == 1;
    const std::string_view row = "(18X, I9, 10X, E15.7)";

    if (rp.NSOP != 1) {
      textio::write_fmt(lst, energyRun
                                 ? "(/, /, /, 22X, \"ENERGY SOURCES OR SINKS AT FLUID SOURCES AND \", "
                                   "\"SINKS\", /, /, 22X, \" NODE\", 8X, \"SOURCE(+)/SINK(-)\", /, "
                                   "37X, \"(ENERGY/SECOND)\", /)"
                                 : "(/, /, /, 22X, \"SOLUTE SOURCES OR SINKS AT FLUID SOURCES AND \", "
                                   "\"SINKS\", /, /, 22X, \" NODE\", 8X, \"SOURCE(+)/SINK(-)\", /, "
                                   "32X, \"(SOLUTE MASS/SECOND)\", /)");
      for (int j = 1; j <= rp.NSOP - 1; ++j) {
        const int n = std::abs(QSNODE_(j));
        textio::write_fmt(lst, row, n, SourceInflow(n, k, c));
      }
    }
    if (rp.NPBC == 0) {
      SpecifiedUTable(k);
      return;
    }
    textio::write_fmt(lst, energyRun
                               ? "(/, /, /, 22X, \"ENERGY SOURCES OR SINKS DUE TO FLUID INFLOWS OR \", "
                                 "\"OUTFLOWS AT POINTS OF SPECIFIED PRESSURE\", /, /, 22X, \" NODE\", "
                                 "8X, \"SOURCE(+)/SINK(-)\", /, 37X, \"(ENERGY/SECOND)\", /)"
                               : "(/, /, /, 22X, \"SOLUTE SOURCES OR SINKS DUE TO FLUID INFLOWS OR \", "
                                 "\"OUTFLOWS AT POINTS OF SPECIFIED PRESSURE\", /, /, 22X, \" NODE\", "
                                 "8X, \"SOURCE(+)/SINK(-)\", /, 32X, \"(SOLUTE MASS/SECOND)\", /)");
    for (int p = 1; p <= rp.NPBC; ++p) {
      textio::write_fmt(lst, row, std::abs(ps.PBCNodes(p).node), bnd[static_cast<std::size_t>(p - 1)]);
    }
    if (KTVSUM_ != 4 && ini.NSOUK(k) > 0) {
      bool headed = false;
      for (int j = 1; j <= ini.NSOUK(k); ++j) {
        if (USNODE_(j, k) >= 0) continue;
        if (!headed) {
          textio::write_fmt(lst, energyRun
                                     ? "(/, /, /, 22X, \"TIME-DEPENDENT ENERGY SOURCES AND SINKS\", "
                                       "/, /, 22X, \" NODE\", 10X, \"GAIN(+)/LOSS(-)\", /, 35X, "
                                       "\"  (ENERGY/SECOND)\", /, /)"
                                     : "(/, /, /, 22X, \"TIME-DEPENDENT SOLUTE SOURCES AND SINKS\", "
                                       "/, /, 22X, \" NODE\", 10X, \"GAIN(+)/LOSS(-)\", /, 30X, "
                                       "\"  (SOLUTE MASS/SECOND)\", /, /)");
          headed = true;
        }
        const int n = -USNODE_(j, k);
        textio::write_fmt(lst, "(22X, I9, 10X, E15.7)", n, QUSRC_(n, k));
      }
    }
    SpecifiedUTable(k);
  }

  void SpecifiedUTable(int k) {
    const RunParameters& rp = gRunParameters;
    const int nubc = gInitialStorage.NUBCK(k);
    if (nubc == 0) return;
    const int lst = ListingUnit();
    textio::write_fmt(lst, k == rp.KENRGY
                               ? "(/, /, /, 22X, \"ENERGY SOURCES OR SINKS DUE TO SPECIFIED \", "
                                 "\"TEMPERATURES\", /, /, 22X, \" NODE\", 10X, \"GAIN(+)/LOSS(-)\", "
                                 "/, 35X, \"  (ENERGY/SECOND)\", /)"
                               : "(/, /, /, 22X, \"SOLUTE SOURCES OR SINKS DUE TO SPECIFIED \", "
                                 "\"CONCENTRATIONS\", /, /, 22X, \" NODE\", 10X, \"GAIN(+)/LOSS(-)\", "
                                 "/, 30X, \"  (SOLUTE MASS/SECOND)\", /)");
    for (int q = 1; q <= nubc; ++q) {
      textio::write_fmt(lst, "(18X, I9, 10X, E15.7)", std::abs(gPrimaryStorage.UBCNodes(k)(q).node),
                        pbflow_(rp.NPBC + q));
    }
  }

  const int ML_, KTVSUM_;
  const double CW_;     // the fluid's heat capacity as read
  const bool written_;  // the budgets go to the listing and the files
  const bool fluidLines_;  // the fluid budget's lines are booked
  const RealVector &VOLNOD_, &RHOEOS_, &QNODE_, &PVEC_, &POLD_;
  const IntVector& QSNODE_;
  const RealArray &UVEC_, &UM1_, &UM2_, &UITR_, &UINFLW_, &QUSRC_;
  const IntArray& USNODE_;
  const RealArray& CS1_;
  const RealVector &SORBL_, &SORBR_, &PBCFACN_;
  // U as the transport left it before the reaction step (none without one).
  const RealArray* UTRAN_;
  // The part below 0 of U that the reaction step carried unchanged where the
  // transport left a mass fraction below 0, as a positive value (none
  // without a reaction step).
  const RealArray* DEFICIT_;
  // The water the nodes hold at the step's start and at its end: the time
  // loop's (none in tests that drive the terms alone), and the water the
  // budgets read, the time loop's or their own (TakeWater).
  const NodeWater* start_;
  const NodeWater* end_;
  // What the reaction steps gave the nodes (none without them), and the
  // state the species' budgets start from (the step's start without it).
  const std::vector<double>* stepReacted_;
  const std::vector<double>* reactedSince_;
  const RealArray* GAINS_;
  const NodeWater* transportStart_;
  const RealArray* USTART_;
  const NodeWater* transportEnd_;
  // The water entering at the specified pressures that the transport moved
  // with (none: that of the pressure solved).
  const std::vector<double>* INFLOWS_;
  const std::vector<NodeWaterValue>* w0_ = nullptr;
  const std::vector<NodeWaterValue>* w1_ = nullptr;
  std::vector<NodeWaterValue> w0Own_, w1Own_;
  // The budget's own copy of the boundary fluxes.
  RealVector pbflow_;
  // Sorption coefficients computed for the budget alone.
  RealVector cs1Own_, sorblOwn_, sorbrOwn_;
  double F_ = 1.0, T_ = 1.0;
  // Some species changes the density.
  bool densityLaw_ = false;
  double dtp_ = 0.0, dtu_ = 0.0, dtu1_ = 0.0;
};

}  // namespace

StepBudgets MASBAL(const BudgetInput& in) { return Budget(in).Run(); }
