// Reading the raw and modify blocks of the reactant kinds: components named
// in another letter case, unknown and missing options, lists that continue
// over data lines, and the values a block leaves alone.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/classes/StorageBin.h"
#include "engine/classes/entity_compare.h"
#include "engine/classes/full_entities.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using namespace test::full;
using test::StringHub;
using test::expect_same_entity;

// A bin holding one full entity of every reactant kind under number 1.
cxxStorageBin full_reactants(KSTR_io* io) {
  // The number given to put replaces the entity's own: full_surface(), for one, is number 8 when
  // it is written by itself. Having them all at 1 lets the blocks in these tests address each kind
  // in the same way.
  cxxStorageBin bin(io);
  const cxxExchange exchange = full_exchange();
  bin.put_exchange(1, &exchange);
  const cxxPPassemblage pp = full_pp_assemblage();
  bin.put_pp_assemblage(1, &pp);
  const cxxSurface surface = full_surface();
  bin.put_surface(1, &surface);
  const cxxGasPhase gas = full_gas_phase();
  bin.put_gas_phase(1, &gas);
  bin.put_ss_assemblage(1, full_ss_assemblage());
  const cxxKinetics kinetics = full_kinetics();
  bin.put_kinetics(1, &kinetics);
  return bin;
}

// Reads text into bin; returns the parser's count of input errors.
int read_text(cxxStorageBin& bin, const std::string& text, KSTR_io* io) {
  // The parser reads from this local stream, and its count starts anew with each call, so a second
  // text read into the same bin is counted by itself.
  std::istringstream in(text);
  CParser parser(in, io);
  parser.set_echo_mode(CParser::echo_off);
  bin.read_raw(parser);
  // Some errors are written to the hub without being counted here, so a count of 0 does not prove
  // a silent read. Tests that need one also compare hub.error with an empty string.
  return parser.get_parse_errors();
}

// text is a modify block for entity 1 of full_reactants(), and check examines the bin after it was
// read. Each check looks at the changed value, at the stored spelling of the name and mostly at a
// value the block does not mention.
struct ModifyCase {
  const char* name;
  const char* text;
  std::function<void(cxxStorageBin&)> check;
};

TEST(ReactantModify, AComponentNamedInAnotherLetterCaseIsModifiedInPlace) {
  // If letter case mattered, the block would describe a new component and the list would grow, so
  // each check first asserts the size. The spelling in the block serves only to find the
  // component; the stored name and the map keys stay as they were. Solid solutions need this
  // twice, for the solid solution and for the end member inside it. Kinetics differs from mixing
  // here, where "Calcite" and "calcite" remain two reactants.
  const std::vector<ModifyCase> cases = {
      {"exchanger", "EXCHANGE_MODIFY 1 clay\n -component x\n  -la -9\n",
       [](cxxStorageBin& bin) {
         const auto& comps = bin.exchange_at(1)->exchange_comps;
         ASSERT_EQ(comps.size(), 2u);
         EXPECT_EQ(comps[0].formula, "X");
         EXPECT_EQ(comps[0].la, -9);
         EXPECT_EQ(comps[0].totals.size(), 4u);
       }},
      {"equilibrium phase", "EQUILIBRIUM_PHASES_MODIFY 1 minerals\n -component calcite\n  -si 2\n",
       [](cxxStorageBin& bin) {
         const auto& comps = bin.pp_assemblage_at(1)->pp_assemblage_comps;
         ASSERT_EQ(comps.size(), 3u);
         EXPECT_EQ(comps.at("Calcite").si, 2);
         EXPECT_EQ(comps.at("Calcite").moles, 3.3);
         EXPECT_EQ(comps.at("Calcite").name, "Calcite");
       }},
      {"surface site and plane",
       "SURFACE_MODIFY 1 iron oxide\n -component hfo_soh\n  -moles 0.25\n"
       " -charge_component HFO\n  -grams 2\n",
       [](cxxStorageBin& bin) {
         const cxxSurface& s = *bin.surface_at(1);
         ASSERT_EQ(s.surface_comps.size(), 2u);
         EXPECT_EQ(s.surface_comps[0].formula, "Hfo_sOH");
         EXPECT_EQ(s.surface_comps[0].moles, 0.25);
         EXPECT_EQ(s.surface_comps[0].la, -3.5);
         ASSERT_EQ(s.surface_charges.size(), 2u);
         EXPECT_EQ(s.surface_charges[1].grams, 2);
         EXPECT_EQ(s.surface_charges[1].specific_area, 600);
       }},
      {"gas, and -p is its pressure",
       "GAS_PHASE_MODIFY 1 soil air\n -component co2(G)\n  -moles 0.5\n  -p 0.3\n",
       [](cxxStorageBin& bin) {
         const auto& gases = bin.gas_phase_at(1)->gas_comps;
         ASSERT_EQ(gases.size(), 2u);
         EXPECT_EQ(gases[1].phase_name, "CO2(g)");
         EXPECT_EQ(gases[1].moles, 0.5);
         EXPECT_EQ(gases[1].p, 0.3);
         EXPECT_EQ(gases[1].p_read, 0.78);
       }},
      {"solid solution and end member",
       "SOLID_SOLUTIONS_MODIFY 1 carbonates\n -solid_solution ca_fe_CARBONATE\n"
       "  -component calcite\n   -moles 0.75\n",
       [](cxxStorageBin& bin) {
         const auto& map = bin.ss_assemblage_at(1)->ss_map;
         ASSERT_EQ(map.size(), 2u);
         const auto& comps = map.at("Ca_Fe_carbonate").ss_comps;
         ASSERT_EQ(comps.size(), 2u);
         EXPECT_EQ(comps[1].name, "Calcite");
         EXPECT_EQ(comps[1].moles, 0.75);
         EXPECT_EQ(comps[1].init_moles, 0.28);
         EXPECT_EQ(map.at("Ca_Fe_carbonate").tk, 310.15);
       }},
      {"kinetic reactant", "KINETICS_MODIFY 1 weathering\n -component CALCITE\n  -m 9\n",
       [](cxxStorageBin& bin) {
         const auto& comps = bin.kinetics_at(1)->kinetics_comps;
         ASSERT_EQ(comps.size(), 2u);
         EXPECT_EQ(comps[1].rate_name, "Calcite");
         EXPECT_EQ(comps[1].m, 9);
         EXPECT_EQ(comps[1].d_params.size(), 7u);
       }},
  };
  for (const ModifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The hub comes before the bin because the bin holds a pointer to its io; locals are destroyed
    // in reverse order, so the bin goes first. Both are made anew for each case, so one
    // modification cannot show up in the next.
    StringHub hub;
    cxxStorageBin bin = full_reactants(&hub.io);
    EXPECT_EQ(read_text(bin, c.text, &hub.io), 0);
    EXPECT_EQ(hub.error.str(), "");
    // A failed ASSERT inside check returns from that lambda only, so the remaining cases still
    // run.
    c.check(bin);
  }
}

TEST(ReactantModify, AnExchangerFoundByItsFormulaKeepsItsTotals) {
  // The formula CaX2 is no entry of the exchanger's totals.
  StringHub hub;
  cxxStorageBin bin(&hub.io);
  cxxExchange e;
  cxxExchComp comp;
  comp.formula = "CaX2";
  // Both entries are elements or sites and not the formula itself, so the component has to be
  // recognised by its formula field.
  comp.totals = cxxNameCoef(Map{{"Ca", 0.5}, {"X", 1}});
  e.exchange_comps = {comp};
  bin.put_exchange(2, &e);
  read_text(bin, "EXCHANGE_MODIFY 2\n -component CaX2\n  -la -4\n", &hub.io);
  // The block gives nothing but -la. One component with two totals shows that the existing
  // exchanger was changed, neither replaced by an empty one nor joined by a second.
  const auto& comps = bin.exchange_at(2)->exchange_comps;
  ASSERT_EQ(comps.size(), 1u);
  EXPECT_EQ(comps[0].la, -4);
  EXPECT_EQ(comps[0].totals.size(), 2u);
}

TEST(ReactantRaw, SitesWithoutChargeNameOrMasterElementReadBackCleanly) {
  cxxSurface s = full_surface();
  // Only the first site is stripped. The second keeps its names, so the test also shows that an
  // omitted option does not affect the site that follows.
  s.surface_comps[0].charge_name.clear();
  s.surface_comps[0].master_element.clear();
  std::ostringstream text;
  s.write_raw(text, 0);
  // The search text is the option padded to its width with no value after it. A site without a
  // charge name must not produce such a line, since the reader would meet an option that lacks its
  // value.
  EXPECT_EQ(text.str().find("-charge_name             \n"), std::string::npos);

  StringHub hub;
  cxxStorageBin bin(&hub.io);
  EXPECT_EQ(read_text(bin, text.str(), &hub.io), 0);
  EXPECT_EQ(hub.error.str(), "");
  // The text carries the number that full_surface() has by itself, 8, because this dump was
  // written by the entity and not by a bin that renumbered it.
  ASSERT_NE(bin.surface_at(8), nullptr);
  EXPECT_EQ(bin.surface_at(8)->surface_comps[0].charge_name, "");
  EXPECT_EQ(bin.surface_at(8)->surface_comps[1].charge_name, "Hfo");
}

// messages lists the errors that must appear, in order. Further errors may stand between them, so
// a case need not name every message its text causes.
struct MessageCase {
  const char* text;
  std::vector<const char*> messages;
};

TEST(ReactantRaw, UnknownAndMissingOptionsAreReported) {
  // Unknown input is reported as it is met, while missing options are found once a block or
  // component ends; that is why the unknown ones come first in these lists. An unknown option can
  // give two errors, the message and then the offending line itself, as in the first case. Missing
  // options are checked for the block and for each component by itself: a bare -component brings
  // its own list even where the block's options are all given.
  const std::vector<MessageCase> cases = {
      {"EXCHANGE_RAW 1\n -exchange_gammas 1\n -bogus 1\n",
       {"Unknown input in EXCH_COMP_RAW keyword.", " -bogus 1"}},
      {"EXCHANGE_RAW 1\n", {"Pitzer_exchange_gammsa not defined for EXCHANGE_RAW input."}},
      {"EXCHANGE_RAW 1\n -component X\n -exchange_gammas 1\n",
       {"La not defined for ExchComp input.", "Charge_balance not defined for ExchComp input.",
        "Formula_z not defined for ExchComp input."}},
      {"EQUILIBRIUM_PHASES_RAW 1\n Ca 1\n",
       {"Unknown input in EQUILIBRIUM_PHASES_RAW keyword."}},
      {"EQUILIBRIUM_PHASES_RAW 1\n -component Calcite\n",
       {"Si not defined for PPassemblageComp input.",
        "Moles not defined for PPassemblageComp input.",
        "Delta not defined for PPassemblageComp input.",
        "Initial_moles not defined for PPassemblageComp input.",
        "Dissolve_only not defined for PPassemblageComp input.",
        "Force_equality not defined for PPassemblageComp input."}},
      {"SURFACE_RAW 1\n -bogus\n",
       {"Unknown input in SURFACE keyword.", "Only_counter_ions not defined for SURFACE_RAW input.",
        "Thickness not defined for SURFACE_RAW input.",
        "Surface type not defined for SURFACE_RAW input.",
        "Dl_type not defined for SURFACE_RAW input.",
        "Sites_units not defined for SURFACE_RAW input.",
        "Debye_lengths not defined for SURFACE_RAW input.",
        "DDL_viscosity not defined for SURFACE_RAW input.",
        "DDL_limit not defined for SURFACE_RAW input.",
        "Transport not defined for SURFACE_RAW input."}},
      {"SURFACE_RAW 1\n -charge_component Hfo\n -type 2\n",
       {"Specific_area not defined for SurfaceCharge input.",
        "Capacitance1 not defined for SurfaceCharge input."}},
      {"GAS_PHASE_RAW 1\n -component CO2(g)\n  -moles 1\n 0.5\n",
       {"Unknown input in GAS_PHASE_COMP_RAW keyword.",
        "Type not defined for GAS_PHASE_RAW input.",
        "Total_p not defined for GAS_PHASE_RAW input.",
        "Volume not defined for GAS_PHASE_RAW input."}},
      {"SOLID_SOLUTIONS_RAW 1\n -solid_solution A\n -bogus\n",
       {"Unknown option.", "Unknown input in SOLID_SOLUTIONS_RAW or SOLID_SOLUTIONS_MODIFY keyword."}},
      // Components cut short before their amounts (the end of a dump cut
      // inside a block).
      {"KINETICS_RAW 1\n -step_divide 1\n -rk 3\n -bad_step_max 500\n -use_cvode 0\n"
       " -cvode_steps 100\n -cvode_order 5\n -component Calcite\n  -tol 1e-08\n",
       {"M not defined for KineticsComp input.", "M0 not defined for KineticsComp input.",
        "Moles not defined for KineticsComp input."}},
      {"SOLID_SOLUTIONS_RAW 1\n -solid_solution Ca_Sr\n  -component Calcite\n",
       {"Moles not defined for SScomp input."}},
      {"KINETICS_RAW 1\n -rk 2\n -bogus\n",
       {"Unknown input in KINETICS_COMP_RAW keyword.",
        "Step_divide not defined for KINETICS_RAW input.",
        "Bad_step_max not defined for KINETICS_RAW input.",
        "Use_cvode not defined for KINETICS_RAW input.",
        "Cvode_steps not defined for KINETICS_RAW input.",
        "Cvode_order not defined for KINETICS_RAW input."}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.text);
    StringHub hub;
    cxxStorageBin bin(&hub.io);
    read_text(bin, c.text, &hub.io);
    const std::string errors = hub.error.str();
    // Each search starts where the previous message was found, which is what enforces the order.
    // After a miss the position stays put, so one absent message does not make all the later ones
    // fail too.
    std::size_t from = 0;
    for (const char* message : c.messages) {  // in this order
      // The prefix is part of the search, so the same words in a warning, or in the middle of
      // another message, do not count.
      std::size_t at = errors.find(std::string("ERROR: ") + message, from);
      EXPECT_NE(at, std::string::npos) << message << "\nin\n" << errors;
      if (at != std::string::npos) from = at;
    }
  }
}

// Obsolete options change nothing; each is noted in its own way: a note on the
// output only, a warning, or an error that counts as an input error or not.
TEST(ReactantRaw, ObsoleteOptionsAreNotedWhereTheyBelong) {
  // output_only goes to hub.output alone. A warning goes to hub.output and hub.error without the
  // "ERROR: " prefix. An error goes to both with the prefix, and a counted_error also raises the
  // parser's count by one.
  enum Note { output_only, warning, error, counted_error };
  // block is read by itself for the comparison and again with line added, so it must be a complete
  // modify block that is valid without the option.
  const struct {
    const char* block;  // a modify block that leads to the option
    const char* line;   // the obsolete option
    const char* message;
    Note note;
  } cases[] = {
      {"SURFACE_MODIFY 1\n", " -diffuse_layer 1\n", "Diffuse layer is obsolete, use -type.",
       counted_error},
      {"SURFACE_MODIFY 1\n", " -edl 1\n", "-edl is obsolete, use -type.", counted_error},
      {"SURFACE_MODIFY 1\n", " -donnan 1\n", "-Donnan is obsolete, use -dl_type.",
       counted_error},
      {"SURFACE_MODIFY 1\n -component Hfo_sOH\n", "  -formula Hfo_wOH\n",
       "-formula is obsolete in surface comp raw", output_only},
      {"SURFACE_MODIFY 1\n -component Hfo_sOH\n", "  -charge_number 1\n",
       "-charge_number identifier is obsolete.", warning},
      {"SURFACE_MODIFY 1\n -component Hfo_sOH\n", "  -formula_totals Hfo 1\n",
       "-formula_totals is an obsolete identifier.", warning},
      {"SURFACE_MODIFY 1\n -charge_component Hfo\n", "  -name Goe\n",
       "-name ignored. Defined with -charge_component.", warning},
      {"SURFACE_MODIFY 1\n -charge_component Hfo\n", "  -la_psi2 0.1\n",
       "-la_psi2 identifier not used", warning},
      {"GAS_PHASE_MODIFY 1\n -component N2(g)\n", "  -phase_name O2(g)\n",
       "-phase_name is obsolete. Define with -component\n", output_only},
      {"EXCHANGE_MODIFY 1\n -component X\n", "  -formula Z\n",
       "-formula ignored. Defined with -component.", warning},
      {"EXCHANGE_MODIFY 1\n -component X\n", "  -moles 1\n",
       "-moles is an obsolete identifier", warning},
      {"EQUILIBRIUM_PHASES_MODIFY 1\n -component Calcite\n", "  -name Aragonite\n",
       "-name ignored. Name is defined with -component.", warning},
      {"SOLID_SOLUTIONS_MODIFY 1\n -solid_solution Ca_Fe_carbonate\n", "  -ss_name x\n",
       "-ss_name not used, defined in -solid_solution", warning},
      {"SOLID_SOLUTIONS_MODIFY 1\n -solid_solution Ca_Fe_carbonate\n  -component Calcite\n",
       "   -name Aragonite\n", "-Name ignored. Define with -component.", error},
      {"KINETICS_MODIFY 1\n -component Calcite\n", "  -rate_name_not_used Quartz\n",
       "Rate_name ignored. Define in -comp.", warning},
  };
  std::ostringstream full;
  // A bin without an io is enough to produce the text. It is written once and read again for each
  // case.
  full_reactants(nullptr).write_raw(full, 0);
  // The reactants as the engine holds them: read in, so that their components
  // report to the hub as well.
  auto dump_after = [&](const std::string& text, StringHub& hub, int& counted) {
    // Reads the full dump and then text into a new bin, and returns the result as a dump. The hub
    // collects the messages of both reads, so the full dump has to read without errors of its own,
    // or the checks for "ERROR: " below would see them.
    cxxStorageBin bin(&hub.io);
    read_text(bin, full.str(), &hub.io);
    // Only the second read is counted; the result of the first is dropped.
    counted = read_text(bin, text, &hub.io);
    std::ostringstream os;
    bin.write_raw(os, 0);
    return os.str();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StringHub hub, quiet;
    int counted = 0, none = 0;
    // hub receives the messages of the run with the option and quiet those of the run without it,
    // so what is searched below comes from the first run alone.
    const std::string with = dump_after(std::string(c.block) + c.line, hub, counted);
    // The comparison is with the same block read without the option and not with the original
    // dump. Whatever entering a modify block changes by itself is then on both sides, and only the
    // option can make a difference.
    EXPECT_EQ(with, dump_after(c.block, quiet, none));  // the option changes nothing
    EXPECT_EQ(counted, c.note == counted_error ? 1 : 0);
    const std::string message = c.message;
    const bool is_error = c.note == error || c.note == counted_error;
    // For errors the prefix must stand directly before the message; for notes and warnings the
    // message alone is searched.
    EXPECT_NE(hub.output.str().find(is_error ? "ERROR: " + message : message),
              std::string::npos)
        << hub.output.str();
    // Both sides are truth values, so this fails in either direction: when a warning is missing
    // from hub.error and when a mere note turns up there.
    EXPECT_EQ(hub.error.str().find(message) != std::string::npos, c.note != output_only);
    EXPECT_EQ(hub.error.str().find("ERROR: ") != std::string::npos, is_error);
  }
}

TEST(ReactantRaw, ModifyBlocksRequireNothing) {
  StringHub hub;
  cxxStorageBin bin = full_reactants(&hub.io);
  // Three of the four blocks are empty. As _RAW blocks they would report their missing options, as
  // the cases above show; a modify block takes what is absent from the entity already in the bin.
  EXPECT_EQ(read_text(bin,
                      "KINETICS_MODIFY 1\n -rk 2\nSURFACE_MODIFY 1\nGAS_PHASE_MODIFY 1\n"
                      "EXCHANGE_MODIFY 1\n",
                      &hub.io),
            0);
  EXPECT_EQ(hub.error.str(), "");
  EXPECT_EQ(bin.kinetics_at(1)->rk, 2);
  // step_divide still has the value from full_kinetics(), so the block did not reset what it left
  // out.
  EXPECT_EQ(bin.kinetics_at(1)->step_divide, 10);
}

// A kinetics block written before the entity kept the step of its last
// integration reads without errors, with no step kept; with it, the step
// reads back.
TEST(ReactantRaw, KineticsWithoutTheLastStepReadAsBefore) {
  const cxxKinetics full = full_kinetics();
  std::ostringstream raw;
  // The entity is written directly, so the text keeps its own number, and the bin is asked for
  // full.n_user below.
  full.write_raw(raw, 0);
  std::istringstream lines(raw.str());
  std::string old;
  for (std::string line; std::getline(lines, line);)
    if (line.find("-last_step") == std::string::npos) old += line + "\n";
  // Guards the filter above: if the option were renamed, no line would be dropped and the run
  // without the step would test the same text twice.
  ASSERT_NE(old, raw.str());
  for (const bool with_step : {false, true}) {
    SCOPED_TRACE(with_step ? "with the step" : "without");
    StringHub hub;
    cxxStorageBin bin(&hub.io);
    EXPECT_EQ(read_text(bin, with_step ? raw.str() : old, &hub.io), 0);
    EXPECT_EQ(hub.error.str(), "");
    // The copy differs from the full entity in one field at most. Without the line last_step must
    // read as 0, and any other difference still fails the comparison.
    cxxKinetics expected = full;
    if (!with_step) expected.last_step = 0.0;
    // Stops before the pointer is used if the block did not reach the bin under this number.
    ASSERT_NE(bin.kinetics_at(full.n_user), nullptr);
    expect_same_entity(*bin.kinetics_at(full.n_user), expected);
  }
}

TEST(ReactantRaw, KineticsListsContinueOverDataLines) {
  StringHub hub;
  cxxStorageBin bin = full_reactants(&hub.io);
  // Data lines go to the list opened last. -tol takes its value from its own line and opens no
  // list, so the O2 line after it still belongs to -namecoef. -steps is an option of the block and
  // not of the reactant, and its values may run over several lines.
  read_text(bin,
            "KINETICS_MODIFY 1\n"
            " -component Pyrite\n"
            "  -namecoef\n"
            "   FeS2 1\n"
            "  -tol 1e-6\n"
            "   O2 -3.5\n"          // still the formula
            "  -d_params\n"
            " -steps\n"
            "  5 6 7\n"
            "  8 x 9\n"             // a word that is no number ends the list
            "KINETICS_MODIFY 1\n"
            " -steps\n",            // no values: the steps stay
            &hub.io);
  const cxxKinetics& k = *bin.kinetics_at(1);
  const cxxKineticsComp& pyrite = k.kinetics_comps[0];
  EXPECT_EQ(pyrite.namecoef.entries(), (Map{{"FeS2", 1}, {"O2", -3.5}}));
  EXPECT_EQ(pyrite.tol, 1e-6);
  // The two lists treat an option without values differently: -d_params leaves an empty list,
  // whereas the bare -steps in the second block keeps what the first block read.
  EXPECT_TRUE(pyrite.d_params.empty());
  // The word x ends the list after 8, so the 9 behind it is dropped as well, and no error is
  // written for it.
  EXPECT_EQ(k.steps, (std::vector<double>{5, 6, 7, 8}));
  EXPECT_EQ(hub.error.str(), "");
}

TEST(ReactantRaw, FaultyValuesAreCountedAndReported) {
  StringHub hub;
  cxxStorageBin bin = full_reactants(&hub.io);
  const int errors = read_text(bin,
                               "GAS_PHASE_MODIFY 1\n"
                               " -pr_in 2\n"          // any integer: true
                               " -solution_equilibria yes\n"  // no integer: unchanged
                               "SOLID_SOLUTIONS_MODIFY 1\n"
                               " -solid_solution Ca_Fe_carbonate\n"
                               "  -p 0.5 0.25\n"      // two of four: not counted
                               "EQUILIBRIUM_PHASES_MODIFY 1\n"
                               " -component Gypsum\n"
                               "  -dissolve_only 1\n"
                               " -component Quartz\n"
                               "  -dissolve_only 1\n"
                               "  -precipitate_only 1\n"
                               "KINETICS_MODIFY 1\n"
                               " -rk three\n",
                               &hub.io);
  // The two counted errors are the yes for solution_equilibria and the three for rk. The short -p
  // line is reported but leaves the count alone.
  EXPECT_EQ(errors, 2);
  const std::string text = hub.error.str();
  EXPECT_NE(text.find("Expected 0/1 for solution_equilibria."), std::string::npos);
  // The message must come at least twice in a row; the single -p line lacks two of its four
  // values.
  EXPECT_NE(text.find("Expected 4 parameters.\n\nERROR: Expected 4 parameters."),
            std::string::npos);
  EXPECT_NE(text.find("Expected integer value for rk."), std::string::npos);
  const cxxGasPhase& gas = *bin.gas_phase_at(1);
  EXPECT_TRUE(gas.pr_in);
  // The value is still the true of full_gas_phase(): a word that is no integer is reported and
  // then ignored. The rk below behaves differently and loses its earlier value.
  EXPECT_TRUE(gas.solution_equilibria);
  EXPECT_FALSE(gas.new_def);  // every reading starts from false
  const cxxSS& ss = bin.ss_assemblage_at(1)->ss_map.at("Ca_Fe_carbonate");
  // The values that were given are kept, and the places of the absent ones are filled with 0, so
  // the vector still has four entries.
  EXPECT_EQ(ss.p, (std::vector<double>{0.5, 0.25, 0, 0}));
  const auto& phases = bin.pp_assemblage_at(1)->pp_assemblage_comps;
  // The two flags exclude each other and the later option wins. For Quartz -precipitate_only 1
  // follows -dissolve_only 1 and switches it off again.
  EXPECT_TRUE(phases.at("Gypsum").dissolve_only);
  EXPECT_FALSE(phases.at("Gypsum").precipitate_only);
  EXPECT_FALSE(phases.at("Quartz").dissolve_only);
  EXPECT_TRUE(phases.at("Quartz").precipitate_only);
  EXPECT_EQ(bin.kinetics_at(1)->rk, 3);  // back to its default
}

TEST(ReactantRaw, AChargePlaneReadingWithGMapLinesReplacesTheMap) {
  StringHub hub;
  cxxStorageBin bin = full_reactants(&hub.io);
  read_text(bin,
            "SURFACE_MODIFY 1\n"
            " -charge_component Hfo\n"
            "  -g_map 2 0.1 0.2 0.3\n"
            "  -g_map 3 0.4\n"
            "  -diffuse_layer_species\n"
            "   15 0.002\n"
            " -charge_component Goe\n"
            "  -grams 5\n",
            &hub.io);
  const cxxSurface& s = *bin.surface_at(1);
  const cxxSurfaceCharge& hfo = s.surface_charges[1];
  // The two -g_map lines fill one new map. If each line cleared the map, only key 3 would be left;
  // if neither did, the entries of full_surface() would still be there.
  ASSERT_EQ(hfo.g_map.size(), 2u);
  EXPECT_EQ(hfo.g_map.at(2).z_factor, 0.3);
  EXPECT_EQ(hfo.g_map.at(3).g, 0.4);
  // The line for key 3 has one value after the key. It goes to g, and dg reads as 0.
  EXPECT_EQ(hfo.g_map.at(3).dg, 0);
  // The species are merged instead of replaced: 3 and 12 come from full_surface(), and the data
  // line adds 15.
  EXPECT_EQ(hfo.diffuse_layer_species,
            (std::map<int, double>{{3, 0.1}, {12, 1e-3}, {15, 0.002}}));
  // Goe is the second plane in the text but the first in the vector, so planes are matched by name
  // and not by position.
  EXPECT_EQ(s.surface_charges[0].grams, 5);
  EXPECT_EQ(hub.error.str(), "");
}

TEST(ReactantXml, ExchangeAndEquilibriumPhases) {
  cxxExchange e = full_exchange();
  std::ostringstream exchange;
  e.write_xml(exchange, 0);
  // 70 is the length of the expected text, so a change to that text needs a new count here. The
  // same holds for the 21 characters checked below.
  EXPECT_EQ(exchange.str().substr(0, 70),
            "<exchange \n  pitzer_exchange_gammas=\"0\"\n  <component \n    formula=\"X\"\n");
  EXPECT_NE(exchange.str().find("    <totals \n      <soln_total  conc_desc=\"Ca\""),
            std::string::npos);
  // An empty rate name is left out of the exchange output. The equilibrium phases do the opposite
  // and write add_formula even when it is empty, as the last check expects.
  EXPECT_EQ(exchange.str().find("rate_name=\"\""), std::string::npos);

  std::ostringstream pp;
  full_pp_assemblage().write_xml(pp, 0);
  EXPECT_EQ(pp.str().substr(0, 21), "<EQUILIBRIUM_PHASES \n");
  EXPECT_NE(pp.str().find("  <pure_phases \n    name=\"Calcite\"\n    add_formula=\"\"\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrim
