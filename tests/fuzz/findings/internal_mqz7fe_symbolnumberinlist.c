typedef four[];
volatile four vt ;
volatile four vt; f { vt[2];