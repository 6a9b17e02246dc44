// The look-ups of the model preparation and the balance entries of
// aqueous, exchange and surface species, on the test database with an
// exchanger X and a surface Hfo_w.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/setup/loaded_engine.h"

namespace kestrim {
namespace {

struct Model : test::LoadedEngine {
  Model() {
    run("EXCHANGE_MASTER_SPECIES\n X X-\nEXCHANGE_SPECIES\n X- = X-\n -log_k 0\n"
        " Na+ + X- = NaX\n -log_k 0\n"
        "SURFACE_MASTER_SPECIES\n Hfo_w Hfo_wOH\nSURFACE_SPECIES\n Hfo_wOH = Hfo_wOH\n -log_k 0\n"
        " Hfo_wOH = Hfo_wO- + H+\n -log_k -8.9\nEND\n");
  }
  // An unknown appended to the model.
  unknown_record* unknown(const char* label, int kind) {
    auto& list = engine.model.unknown_list;
    list.push_back(std::make_unique<unknown_record>());
    unknown_record* u = list.back().get();
    u->label = engine.string_intern(label);
    u->kind = kind;
    u->row = static_cast<long long>(list.size()) - 1;
    engine.model.unknown_count = static_cast<long long>(list.size());
    return u;
  }
  // The element composition the caller puts in the element-count list.
  void composition(const std::vector<std::pair<const char*, double>>& elements) {
    engine.work.element_count_used = 0;
    for (const auto& [name, coef] : elements)
      engine.elt_count_append(engine.find_or_add_element(name), coef);
  }
  int index_of(const char* species) { return engine.find_species(species)->index; }
  const species_balance_entry* entry(const unknown_record* u) const {
    for (const species_balance_entry& e : engine.model.species_balance_entries)
      if (e.unknown == u) return &e;
    return nullptr;
  }
};

TEST(ModelLookups, MastersOfASolutionTotal) {
  Model m;
  auto names = [&](const char* rest, const char* master) {
    std::string text;
    for (const master_record* found : m.engine.masters_of_total(rest, m.master(master)))
      text += std::string(found->element->name) + " ";
    return text;
  };
  // The valence state of the element's own species first, then the others
  // whose species are not primary master species themselves.
  EXPECT_EQ(names("", "H"), "H(1) H(0) ");
  EXPECT_EQ(names("", "O"), "O(-2) O(0) ");
  EXPECT_EQ(names("", "C"), "C(4) ");
  EXPECT_EQ(names("", "Na"), "Na ");
  // A valence state, with the further states named after it.
  EXPECT_EQ(names("O(0) Xx", "O(-2)"), "O(-2) O(0) ");
  EXPECT_EQ(m.engine.get_input_error_count(), 0);

  // Valence states without one for the element's own species.
  m.engine.species_to_define("CO3-2")->secondary_master = nullptr;
  EXPECT_EQ(names("", "C"), "");
  EXPECT_TRUE(m.has("ERROR: Master species for valence states of element C are not correct.\n"
                    "\tPossibly related to master species for C(4)."))
      << m.output();
  EXPECT_GT(m.engine.get_input_error_count(), 0);
}

TEST(ModelLookups, ChargeUnknownOfASurfacePlane) {
  Model m;
  m.unknown("Hfo_w", UT_SURFACE_SITE);
  unknown_record* plane0 = m.unknown("Hfo_CB", UT_PLANE_0);
  unknown_record* plane_b = m.unknown("Hfo_CBb", UT_PLANE_B);
  unknown_record* plane_d = m.unknown("Hfo_CBd", UT_PLANE_D);
  struct Case {
    const char* name;
    int plane;
    unknown_record* expected;
    const char* label;
  };
  for (const Case& c : {Case{"Hfo_w", SK_SURFACE_PSI, plane0, "Hfo_CB"},
                        Case{"Hfo_s", SK_SURFACE_PSI_B, plane_b, "Hfo_CBb"},
                        Case{"Hfo", SK_SURFACE_PSI_D, plane_d, "Hfo_CBd"},
                        Case{"Goe_w", SK_SURFACE_PSI, nullptr, "Goe_CB"}}) {
    std::string name = c.name;
    EXPECT_EQ(m.engine.find_charge_unknown(name, c.plane), c.expected) << c.name;
    EXPECT_EQ(name, c.label);
  }
}

TEST(ModelLookups, ReactionsInTheModel) {
  Model m;
  Kestrim& k = m.engine;
  auto in_model = [&](const char* species) {
    k.work.scratch_reaction.count = 0;
    k.scratch_rxn_add(k.find_species(species)->secondary_reaction(), 1.0, 0);
    return k.terms_in_model();
  };
  // HCO3- from CO3-2 and H+: carbon as C(4), hydrogen as H.
  k.values_of(m.master("C(4)")).model_state = 2;
  EXPECT_EQ(in_model("HCO3-"), 0);
  k.values_of(m.master("H")).model_state = 1;
  EXPECT_EQ(in_model("HCO3-"), 1);
  k.values_of(m.master("C(4)")).model_state = 0;
  EXPECT_EQ(in_model("HCO3-"), 0);
  // A primary master in the model counts only with state 1.
  k.values_of(m.master("C")).model_state = 2;
  EXPECT_EQ(in_model("HCO3-"), 0);
  k.values_of(m.master("C")).model_state = 1;
  EXPECT_EQ(in_model("HCO3-"), 1);
  // A master species is in with its master; a lone term always is.
  EXPECT_EQ(in_model("Na+"), 0);
  k.values_of(m.master("Na")).model_state = 1;
  EXPECT_EQ(in_model("Na+"), 1);
  k.work.scratch_reaction.count = 1;
  EXPECT_EQ(k.terms_in_model(), 1);
}

TEST(BalanceEntries, AqueousSpecies) {
  Model m;
  Kestrim& k = m.engine;
  unknown_record* carbon = m.unknown("C(4)", UT_MASS_BALANCE);
  unknown_record* sodium = m.unknown("Na", UT_MASS_BALANCE);
  unknown_record* mu = m.unknown("Mu", UT_IONIC_STRENGTH);
  unknown_record* water = m.unknown("A(H2O)", UT_WATER_ACTIVITY);
  unknown_record* charge = m.unknown("pH", UT_CHARGE_BALANCE);
  unknown_record* hydrogen = m.unknown("Hydrogen", UT_HYDROGEN);
  unknown_record* oxygen = m.unknown("Oxygen", UT_OXYGEN);
  unknown_record* alkalinity = m.unknown("Alkalinity", UT_ALKALINITY);
  k.model.key_ionic_strength = mu;
  k.model.key_water_activity = water;
  k.model.key_charge = k.model.key_ph = charge;
  k.model.key_hydrogen = k.model.key_pe = hydrogen;
  k.model.key_oxygen = oxygen;
  k.model.key_alkalinity = alkalinity;
  k.values_of(m.master("C(4)")).unknown = carbon;
  k.values_of(m.master("Na")).unknown = sodium;
  k.values_of(m.master("H(1)")).unknown = charge;
  k.run.run_state = RS_REACTION;

  // HCO3-: charge -1, alkalinity 1, one H and three O; carbon named by its
  // primary element goes to the valence state of CO3-2.
  species_record* hco3 = k.species_to_define("HCO3-");
  m.composition({{"C", 1.0}, {"H(1)", 1.0}, {"O(-2)", 3.0}});
  ASSERT_EQ(k.aqueous_balance_entries(m.index_of("HCO3-")), 1);
  struct Expected {
    unknown_record* unknown;
    double coef;
  };
  for (const Expected& x : {Expected{charge, -1.0}, Expected{alkalinity, 1.0}, Expected{water, 1.0},
                            Expected{mu, 1.0}, Expected{hydrogen, 1.0 - 2 * 3.0},
                            Expected{oxygen, 3.0}, Expected{carbon, 1.0}}) {
    const species_balance_entry* e = m.entry(x.unknown);
    ASSERT_NE(e, nullptr) << x.unknown->label;
    EXPECT_EQ(e->coef, x.coef) << x.unknown->label;
    EXPECT_EQ(e->source, &k.values_of(hco3).moles);
    EXPECT_EQ(e->derivative_source, &k.values_of(hco3).dgamma);
  }
  EXPECT_EQ(k.model.species_balance_entries.size(), 7u);

  // With a diffuse layer the reaction calculations balance hydrogen,
  // oxygen and the elements with the layer included; the charge of a
  // neutral species is dropped.
  k.step.dl_type = 1;
  species_record* co2 = k.species_to_define("CO2");
  m.composition({{"C(4)", 1.0}, {"O(-2)", 2.0}});
  ASSERT_EQ(k.aqueous_balance_entries(m.index_of("CO2")), 1);
  EXPECT_EQ(m.entry(charge), nullptr);
  EXPECT_EQ(m.entry(mu), nullptr);
  EXPECT_EQ(m.entry(water)->source, &k.values_of(co2).moles);
  EXPECT_EQ(m.entry(oxygen)->source, &k.values_of(co2).moles_with_layer);
  EXPECT_EQ(m.entry(carbon)->derivative_source, &k.values_of(co2).dgamma_layer);

  // An element whose unknown is a phase boundary or a special role gets no
  // entry; the electron gets none at all.
  k.step.dl_type = 0;
  sodium->kind = UT_PHASE_BOUNDARY;
  m.composition({{"Na", 1.0}});
  k.aqueous_balance_entries(m.index_of("Na+"));
  EXPECT_EQ(m.entry(sodium), nullptr);
  k.values_of(m.master("Na")).unknown = alkalinity;
  k.aqueous_balance_entries(m.index_of("Na+"));
  EXPECT_EQ(m.entry(alkalinity), nullptr);
  m.composition({});
  k.aqueous_balance_entries(m.index_of("e-"));
  EXPECT_TRUE(k.model.species_balance_entries.empty());
}

TEST(BalanceEntries, ExchangeAndSurfaceSpecies) {
  Model m;
  Kestrim& k = m.engine;
  unknown_record* sodium = m.unknown("Na", UT_MASS_BALANCE);
  unknown_record* exchanger = m.unknown("X", UT_EXCHANGER);
  unknown_record* site = m.unknown("Hfo_w", UT_SURFACE_SITE);
  unknown_record* plane = m.unknown("Hfo_CB", UT_PLANE_0);
  unknown_record* charge = m.unknown("Charge", UT_CHARGE_BALANCE);
  k.values_of(m.master("Na")).unknown = sodium;
  k.values_of(m.master("X")).unknown = exchanger;
  k.values_of(m.master("Hfo_w")).unknown = site;
  k.values_of(m.master("Hfo_psi")).unknown = plane;
  k.model.key_charge = charge;

  // The exchange master species has no entries; NaX counts for X, and
  // outside the initial calculations for Na too.
  m.composition({{"X", 1.0}});
  k.exchange_balance_entries(m.index_of("X-"));
  EXPECT_TRUE(k.model.species_balance_entries.empty());
  m.composition({{"Na", 1.0}, {"X", 1.0}});
  k.run.run_state = RS_INITIAL_EXCHANGE;
  k.exchange_balance_entries(m.index_of("NaX"));
  EXPECT_EQ(m.entry(exchanger)->coef, 1.0);
  EXPECT_EQ(m.entry(sodium), nullptr);
  k.run.run_state = RS_REACTION;
  k.exchange_balance_entries(m.index_of("NaX"));
  EXPECT_EQ(m.entry(sodium)->coef, 1.0);

  // Hfo_wO-: the charge goes to the plane-0 potential, and to the charge
  // balance only without a diffuse layer.
  const species_record* hfo = k.find_species("Hfo_wO-");
  k.values_of(*hfo).model_reaction.plane_charges[0] = -0.5;
  m.composition({{"Hfo_w", 1.0}, {"Hfo_psi", 1.0}});
  k.surface_balance_entries(m.index_of("Hfo_wO-"));
  EXPECT_EQ(m.entry(site)->coef, 1.0);
  EXPECT_EQ(m.entry(plane)->coef, -1.0);
  EXPECT_EQ(m.entry(charge)->coef, -1.0);
  k.step.dl_type = 1;
  k.surface_balance_entries(m.index_of("Hfo_wO-"));
  EXPECT_EQ(m.entry(charge), nullptr);
  // A CD-MUSIC surface puts the plane-0 share of the charge there.
  cxxSurface& surface = k.entities.surfaces[1];
  surface.type = cxxSurface::type_cd_music;
  k.use.surface = {true, 1, &surface};
  k.surface_balance_entries(m.index_of("Hfo_wO-"));
  EXPECT_EQ(m.entry(plane)->coef, -0.5);
}

}  // namespace
}  // namespace kestrim
