/*
 * Runs the tidy that follows each read and checks which change flags it sets, which faults stop it
 * and which entity steps it carries out. Each test builds a small database in memory, and most
 * tidy it once as the database read before setting run.simulation to 1 to act as an input script.
 * Later tidy calls take the keywords that the read is supposed to have contained. Faults are
 * reported through the hub's output and end in a KestrimStop.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/setup/mini_database.h"

namespace kestrim {
namespace {

using test::contains;
using test::MiniDatabase;

TEST(TidyAfterRead, ReadFlagsFollowTheKeywordsOfTheRead) {
  MiniDatabase db;
  db.full();
  ASSERT_NO_THROW(db.tidy());  // the database read
  Kestrim& e = db.engine;
  // Simulation 1 marks an input script. The DATABASE case below depends on it, since that keyword
  // changes the definitions only while the simulation is 0.
  e.run.simulation = 1;

  struct Case {
    std::initializer_list<int> keywords;
    // A pointer to member names the one flag the keywords should set; null means that none of the
    // listed flags is set.
    int Kestrim::ChangeFlags::*flag;
  };
  using F = Kestrim::ChangeFlags;
  const Case cases[] = {
      {{KEY_TITLE, KEY_PRINT, KEY_KNOBS}, nullptr},
      {{KEY_DATABASE}, nullptr},  // in an input script
      {{KEY_PHASES}, &F::changed_definitions},
      {{KEY_RATES}, &F::changed_definitions},
      {{KEY_EXCHANGE_MODIFY}, &F::changed_exchange},
      {{KEY_EQUILIBRIUM_PHASES_RAW}, &F::changed_equilibrium_phases},
      {{KEY_SURFACE}, &F::changed_surface},
      {{KEY_SOLUTION_SPREAD}, &F::changed_solution},
      {{KEY_GAS_PHASE_RAW}, &F::changed_gas_phase},
      {{KEY_INVERSE_MODELING}, &F::changed_inverse},
      {{KEY_USER_PUNCH}, &F::changed_selected_output},
      {{KEY_SOLID_SOLUTIONS_MODIFY}, &F::changed_solid_solutions},
      {{KEY_KINETICS}, &F::changed_kinetics},
      {{KEY_KINETICS_RAW}, nullptr},  // raw and modify forms do not set it
  };
  // changed_copy is left out because it outlives a read and so does not follow the pattern of the
  // others.
  int Kestrim::ChangeFlags::*all[] = {
      &F::changed_definitions,       &F::changed_exchange,        &F::changed_equilibrium_phases,
      &F::changed_surface,           &F::changed_solution,        &F::changed_gas_phase,
      &F::changed_inverse,           &F::changed_selected_output, &F::changed_solid_solutions,
      &F::changed_kinetics};
  for (const Case& c : cases) {
    ASSERT_NO_THROW(db.tidy(c.keywords)) << db.hub.output();
    // The cases share one engine, so a flag left over from the case before would fail here: each
    // tidy has to clear the flags as well as set them. A null c.flag equals no entry, so 0 is
    // expected throughout.
    for (auto flag : all) EXPECT_EQ(e.changed.*flag, flag == c.flag ? 1 : 0) << *c.keywords.begin();
  }

  // DATABASE in the database read itself changes the definitions.
  e.run.simulation = 0;
  db.tidy({KEY_DATABASE});
  EXPECT_EQ(e.changed.changed_definitions, 1);

  // COPY stays set until the copies have been made.
  db.tidy({KEY_COPY});
  EXPECT_EQ(e.changed.changed_copy, 1);
  db.tidy({KEY_TITLE});
  EXPECT_EQ(e.changed.changed_copy, 1);
}

TEST(TidyAfterRead, HydrogenIonChecks) {
  {
    // H3O+ alone becomes the hydrogen ion.
    MiniDatabase db;
    db.basic_species(true);
    ASSERT_NO_THROW(db.tidy()) << db.hub.output();
    // The species takes over the hydrogen ion pointer and the hydronium pointer is cleared, so
    // later code has a single place to look.
    EXPECT_EQ(db.engine.tables.hydrogen_ion_species, db.engine.find_species("H3O+"));
    EXPECT_EQ(db.engine.tables.hydronium_species, nullptr);
  }
  {
    MiniDatabase db;
    db.basic_species();
    db.species("H3O+", 1.0, {{"H", 3}, {"O", 1}}, {{"H+", 1}, {"H2O", 1}}, 0.0, SK_HYDROGEN_ION);
    // The pointer is set by hand along with the species, because the check for both ions goes by
    // the table pointers.
    db.engine.tables.hydronium_species = db.engine.species_to_define("H3O+");
    EXPECT_THROW(db.tidy(), KestrimStop);
    EXPECT_TRUE(contains(db.hub.output(), "Cannot define both H+ and H3O+ in solution_species."));
  }
  {
    MiniDatabase db;
    db.basic_species();
    // H+ is still in the species table; clearing the pointer alone is enough to make the check
    // fail.
    db.engine.tables.hydrogen_ion_species = nullptr;
    EXPECT_THROW(db.tidy(), KestrimStop);
    EXPECT_TRUE(contains(db.hub.output(), "Neither H+ nor H3O+ are defined in solution_species."));
  }
}

TEST(TidyAfterRead, BasicSpeciesMustExist) {
  struct Case {
    const species_record* Kestrim::Tables::*missing;
    const char* message;
  };
  using T = Kestrim::Tables;
  for (const Case& c : {Case{&T::water_species, "H2O not defined."},
                        Case{&T::electron_species, "e- not defined in solution_species."},
                        Case{&T::dihydrogen_species, "H2(aq) not defined in solution_species."},
                        Case{&T::dioxygen_species, "O2(aq) not defined in solution_species."}}) {
    // A fresh database for each case keeps the errors and output of one stopped tidy out of the
    // next. full() defines the basic species, and one pointer is then cleared.
    MiniDatabase db;
    db.full();
    db.engine.tables.*c.missing = nullptr;
    EXPECT_THROW(db.tidy(), KestrimStop) << c.message;
    EXPECT_TRUE(contains(db.hub.output(), c.message)) << db.hub.output();
    EXPECT_TRUE(contains(db.hub.output(), "Calculations terminating due to input errors."));
  }
}

TEST(TidyAfterRead, EntityStepsRunWhenTheReadNeedsThem) {
  MiniDatabase db;
  db.full();
  ASSERT_NO_THROW(db.tidy());
  Kestrim& e = db.engine;
  e.run.simulation = 1;
  // Reads that need no later step pass.
  ASSERT_NO_THROW(db.tidy({KEY_SOLUTION, KEY_KINETICS, KEY_EXCHANGE, KEY_SURFACE}));

  struct Case {
    void (*fill)(Kestrim&);
    std::initializer_list<int> keywords;
    const char* message;
  };
  const Case cases[] = {
      {[](Kestrim& k) { k.new_inverse()->n_user = 1; },
       {KEY_INVERSE_MODELING},
       // The small database has no Alkalinity master, which inverse models need.
       "Alkalinity must be defined in SOLUTION_MASTER_SPECIES to be able to use "
       "INVERSE_MODELING."},
  };
  for (const Case& c : cases) {
    MiniDatabase later;
    later.full();
    // The database itself must tidy without a stop, so that the one expected below can come only
    // from the entity that fill adds.
    ASSERT_NO_THROW(later.tidy());
    later.engine.run.simulation = 1;
    c.fill(later.engine);
    EXPECT_THROW(later.tidy(c.keywords), KestrimStop) << c.message;
    EXPECT_TRUE(contains(later.hub.output(), c.message)) << later.hub.output();
    EXPECT_TRUE(contains(later.hub.output(), "Calculations terminating due to input errors."));
  }

  // A KINETICS block numbered 1-3 becomes three entities; the raw form
  // does not expand ranges.
  for (int keyword : {KEY_KINETICS, KEY_KINETICS_RAW}) {
    cxxKinetics kinetics;
    kinetics.n_user = 1;
    kinetics.n_user_end = 3;
    // An unusual value serves as a marker: finding 2.5 in each of the three entities shows that
    // the contents were copied along with the range.
    kinetics.step_divide = 2.5;
    // The first pass leaves three entities behind, which would spoil the count of 1 expected for
    // the raw form.
    e.entities.kinetics.clear();
    e.entities.kinetics.emplace(1, kinetics);
    ASSERT_NO_THROW(db.tidy({keyword})) << db.hub.output();
    if (keyword == KEY_KINETICS_RAW) {
      EXPECT_EQ(e.entities.kinetics.size(), 1u);
      continue;
    }
    ASSERT_EQ(e.entities.kinetics.size(), 3u);
    for (const auto& [n, entity] : e.entities.kinetics) {
      EXPECT_EQ(entity.n_user, n);
      EXPECT_EQ(entity.n_user_end, n);
      EXPECT_EQ(entity.step_divide, 2.5);
    }
  }

  // Selected-output headings are written only for a read without errors.
  for (int errors : {1, 0}) {
    MiniDatabase punch;
    punch.full();
    ASSERT_NO_THROW(punch.tidy());
    Kestrim& k = punch.engine;
    k.run.simulation = 1;
    k.selected_output_map.emplace(1, SelectedOutput(1, k.io));
    k.selected_output_map.at(1).headings_pending = true;
    // The count is set after the first tidy, which has to pass, and stands for errors met while
    // reading the script. A tidy that starts with a count of 1 stops even though it finds no fault
    // of its own.
    k.read.input_error_count = errors;
    if (errors != 0)
      EXPECT_THROW(punch.tidy({KEY_SELECTED_OUTPUT}), KestrimStop);
    else
      EXPECT_NO_THROW(punch.tidy({KEY_SELECTED_OUTPUT})) << punch.hub.output();
    // With one error the headings stay pending; with none they are written and the mark is
    // cleared.
    EXPECT_EQ(k.selected_output_map.at(1).headings_pending, errors != 0);
  }
}

}  // namespace
}  // namespace kestrim
