/* A module library for the "basiccompilehybrid" tests. Its entries take the
   instance's flat view and leave traces in the output values: cmpin counts
   its calls in outs[2] and returns CONST20 as its latency (negative: a
   failure), cmpcl counts in outs[3], cmpst copies params[0] to outs[0],
   cmpgt reports true, and cmppr negates both oversampled channels and
   records the rate it runs at in outs[1]. */
#include <stdint.h>

typedef struct {
  int32_t* rate;
  int32_t* block;
  int32_t* latency;
  int32_t* frames;
  double* ctlval;
  double* params;
  double* outs;
  double* consts;
} View;

int32_t cmpin(View* v) {
  v->outs[2] += 1.0;
  return (int32_t)v->consts[19];
}
void cmpcl(View* v) { v->outs[3] += 1.0; }
void cmpst(View* v) { v->outs[0] = v->params[0]; }
uint8_t cmpgt(View* v) {
  (void)v;
  return 1;
}
void cmppr(View* v, double** ch, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ch[0][i] = -ch[0][i];
    ch[1][i] = -ch[1][i];
  }
  v->outs[1] = *v->rate;
}
