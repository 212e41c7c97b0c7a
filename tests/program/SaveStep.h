#pragma once
// SaveStep: plays the engine instance's saver towards a program: keeps the
// instance's copies of the program rate and the sibling-element values after
// a load and runs the writers on the program document in the saver's order,
// writing PROGRAMRATE in its place.
#include "engine/program/CoreProg.h"
#include "engine/program/ProgWrite.h"

struct SaveStep {
  bool rateflag = false;
  int32_t rate = 0;
  int32_t vorsekelement = -2;
  CoreStrg vorsekelementname{""};
  CoreStrg vorsekgroup{""};

  // take: the instance's copies after a load (`defrate`: its own default
  // program rate).
  void take(const CoreProg& p, int32_t defrate = 100) {
    rateflag = p.programrate > 0;
    rate = rateflag ? p.programrate : defrate;
    vorsekelement = p.vorsekelement;
    vorsekelementname = p.vorsekelementname;
    vorsekgroup = p.vorsekgroup;
  }

  // run: the whole sequence on `doc`.
  void run(CoreProg& p, const CoreHndl<CoreXmlb>& doc) const {
    p.wrmix(doc);
    p.wrprg(doc);
    p.wrlfo(doc);
    ProgWrite w(doc);
    const CoreStrg program("PROGRAM"), key("PROGRAMRATE");
    if (rateflag)
      w.key({program}, key, ProgWrite::integer(rate));
    else
      w.drop({program, key});
    p.wrfun(doc);
    p.wrevf(doc);
    p.wrenv(doc);
    p.wrdnm(doc);
    p.wrprm(doc);
    CoreProg::wrmod(doc, vorsekelement, vorsekelementname, vorsekgroup);
  }
};
