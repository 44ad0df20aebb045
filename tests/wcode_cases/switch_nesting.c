/* Nests 22 switches on the same i, one for each case value from 0 to 21, each standing in the case
   of the one around it. Nothing changes i on the way in, so a value that matches one level takes
   the default of the next. No case ends in a break except the innermost, so control falls from
   each inner switch into the default of the switch around it. Whatever i starts as, the outermost
   default sets it to 0 last. */
int i;
void f(void)
{
  switch (i) {
  case 0:
    switch (i) {
    case 1:
      switch (i) {
      case 2:
        switch (i) {
        case 3:
          switch (i) {
          case 4:
            switch (i) {
            case 5:
              switch (i) {
              case 6:
                switch (i) {
                case 7:
                  switch (i) {
                  case 8:
                    switch (i) {
                    case 9:
                      switch (i) {
                      case 10:
                        switch (i) {
                        case 11:
                          switch (i) {
                          case 12:
                            switch (i) {
                            case 13:
                              switch (i) {
                              case 14:
                                switch (i) {
                                case 15:
                                  switch (i) {
                                  case 16:
                                    switch (i) {
                                    case 17:
                                      switch (i) {
                                      case 18:
                                        switch (i) {
                                        case 19:
                                          switch (i) {
                                          case 20:
                                            switch (i) {
                                            case 21:
                                              /* Leaves only the innermost switch; control would
                                                 then go on through the defaults of the levels
                                                 around it. */
                                              break;
                                            /* The defaults at the levels of cases 0, 7, 14 and 21
                                               store their level's number, the others are empty. */
                                            default: i = 21;
                                            }
                                          default: ;
                                          }
                                        default: ;
                                        }
                                      default: ;
                                      }
                                    default: ;
                                    }
                                  default: ;
                                  }
                                default: ;
                                }
                              default: i = 14;
                              }
                            default: ;
                            }
                          default: ;
                          }
                        default: ;
                        }
                      default: ;
                      }
                    default: ;
                    }
                  default: ;
                  }
                /* Falling outwards from deeper levels, this store would replace the 14 set further
                   in. */
                default: i = 7;
                }
              default: ;
              }
            default: ;
            }
          default: ;
          }
        default: ;
        }
      default: ;
      }
    default: ;
    }
  /* With i = 0, case 0 is entered, the next switch takes its empty default, and control falls in
     here. */
  default: i = 0;
  }
}
