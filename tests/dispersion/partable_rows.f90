! Prints the reference rows of the particle table for test_partable.cpp.
! Each case line is: C, the column count, the names (4 characters each,
! joined), the four integer values (time, slot, column, pollutant), the 27
! real values as hex bits in the argument order of the row writer, and the
! row gfortran writes between bars. The row is written as the table's
! layouts say: the descriptors of the names joined by commas into one format.
!   gfortran -o partable_rows partable_rows.f90 && ./partable_rows > partable_rows.txt
program partable_rows
  implicit none
  character(len=4), parameter :: up(31) = [character(len=4) :: 'TIME','INDX','LONG','LATI', &
       'ZAGL','ZSFC','SIGW','TLGR','ICDX','TEMP','TEMZ','PRES','SAMT','FOOT','SHTF','WHTF', &
       'TCLD','DMAS','DENS','RHFR','SPHU','SOLW','LCLD','ZLOC','DSWF','WOUT','MLHT','RAIN', &
       'CRAI','ZFX1','PTYP']
  character(len=4), parameter :: lo(31) = [character(len=4) :: 'time','indx','long','lati', &
       'zagl','zsfc','sigw','tlgr','icdx','temp','temz','pres','samt','foot','shtf','whtf', &
       'tcld','dmas','dens','rhfr','sphu','solw','lcld','zloc','dswf','wout','mlht','rain', &
       'crai','zcfx','ptyp']
  character(len=10), parameter :: ds(31) = [character(len=10) :: '1x,f10.0','1x,f8.0', &
       '1x,f10.4','1x,f10.4','1x,f10.4','1x,f10.4','1x,f10.3','1x,f13.4','3x,f2.0', &
       '1x,f9.2','1x,f9.2','1x,f9.2','1x,f9.4','1x,f12.7','1x,f9.2','1x,f9.2','1x,f12.7', &
       '1x,f16.3','1x,f8.5','1x,f8.5','1x,f13.10','1x,f12.5','1x,f12.7','1x,f9.2', &
       '1x,f10.2','1x,f12.6','1x,f12.2','1x,g11.4','1x,g11.4','1x,f9.2','1x,f8.0']
  ! Argument order of the 27 reals: xout yout zout zsfc sigmaw temp sampttcum
  ! footcum swf wwout zmlavg rain crai zfxcum shtf whtf tcld dmasswt tlgr
  ! denslocal rhfr sphu solw lcld zlocnext preslocal templocal.
  ! Column k of the table takes real argument col2arg(k) (0 for the integers).
  integer, parameter :: col2arg(31) = [0,0,1,2,3,4,5,19,0,6,27,26,7,8,15,16,17,18,20,21, &
       22,23,24,25,9,10,11,12,13,14,0]
  ! Characters of each column (blanks and field), so that trailing blanks are kept.
  integer, parameter :: wd(31) = [11,9,11,11,11,11,11,14,5,10,10,10,10,13,10,10,13,17,9,9, &
       14,13,13,10,11,13,13,12,12,10,9]
  character(len=4) :: all_up(31), all_lo(31)
  real :: a(27)
  integer :: k

  all_up = up
  all_lo = lo

  ! Default columns with the pollutant column added: slot 7, pollutant 2, 60 minutes.
  a = 0.0
  a(1) = -120.5; a(2) = 45.25; a(3) = 100.0
  call row(6, [character(len=4) :: 'TIME','INDX','LONG','LATI','ZAGL','PTYP'], 60, 7, 2, 2, a)

  ! Every column, ordinary values.
  a = [12.3456, -33.5, 1523.75, 250.0, 0.512, 288.15, 12.5, 0.0012345, 850.25, -0.000123, &
       1250.5, 0.0002, 0.0, -15.25, 120.5, 80.25, 0.75, 1.0, 123.4567, 1.225, 0.65, 0.0085, &
       0.25, 0.5, 3000.0, 1013.25, 285.5]
  call row(31, all_up, 1440, 12345, 1, 3, a)

  ! Every column in its lower-case form, each value too wide for its field.
  a = [-12345.6789, 99999.99, 123456.0, -99999.5, 1.0e7, 1.0e7, 1.0e6, 1000.0, 1.0e8, &
       -1000.0, 1.0e10, 1.0e30, -1.0e-30, 1.0e7, -1.0e7, 1.0e7, 1000.0, 1.0e13, 1.0e9, &
       100.0, -100.0, 10.0, 1.0e7, 1000.0, 1.0e7, 1.0e7, 1.0e7]
  call row(31, all_lo, 2000000000, 123456789, 10, 100000000, a)

  ! Small negative values that round to zero keep their sign; negative zero.
  a = -1.0e-7
  a(13) = -0.0
  a(14) = -0.004
  call row(31, all_up, -60, 1, 3, 1, a)
  a = -0.0
  call row(31, all_up, 0, 0, 0, 0, a)

  ! The general layout on both sides of its thresholds.
  a = 0.0
  do k = 1, 8
    select case (k)
    case (1); a(12) = 0.1;      a(13) = 0.09999
    case (2); a(12) = 9999.4;   a(13) = 9999.5
    case (3); a(12) = 12345.0;  a(13) = -0.5
    case (4); a(12) = 1.0;      a(13) = 0.099996
    case (5); a(12) = 1.0e-5;   a(13) = -1.0e30
    case (6); a(12) = 123.456;  a(13) = 0.0
    case (7); a(12) = 99.995;   a(13) = -9999.0
    case (8); a(12) = 0.12345;  a(13) = 1.0e-30
    end select
    call row(2, [character(len=4) :: 'RAIN','crai'], 0, 0, 0, 0, a)
  end do

  ! A repeated name gives a repeated column; no column gives an empty line.
  a = 0.0
  a(3) = 25.5
  call row(4, [character(len=4) :: 'ZAGL','zagl','TIME','ZAGL'], 30, 0, 0, 0, a)
  call row(0, [character(len=4) :: 'TIME'], 30, 0, 0, 0, a)

contains

  subroutine row(ivmax, names, ietim, kp, icndx, ptyp, a)
    integer, intent(in) :: ivmax, ietim, kp, icndx, ptyp
    character(len=4), intent(in) :: names(:)
    real, intent(in) :: a(27)
    character(len=400) :: fmt, line
    character(len=600) :: head
    real :: v(max(ivmax, 1))
    integer :: iv, k, c, n, nlen
    fmt = ''
    nlen = 0
    do iv = 1, ivmax
      c = 0
      do k = 1, 31
        if (names(iv) == up(k) .or. names(iv) == lo(k)) c = k
      end do
      select case (c)
      case (1); v(iv) = real(ietim)
      case (2); v(iv) = real(kp)
      case (9); v(iv) = real(icndx)
      case (31); v(iv) = real(ptyp)
      case default; v(iv) = a(col2arg(c))
      end select
      fmt = trim(fmt) // trim(ds(c)) // ','
      nlen = nlen + wd(c)
    end do
    n = len_trim(fmt)
    if (n > 0) then
      fmt = '(' // fmt(1:n-1) // ')'
      write(line, fmt) v(1:ivmax)
    else
      line = ''
    end if
    write(head, '(a,1x,i0,1x,a)') 'C', ivmax, '"' // names_text(names, ivmax) // '"'
    write(*, '(a,4(1x,i0),27(1x,z8.8),1x,a)') trim(head), ietim, kp, icndx, ptyp, &
         (transfer(a(k), 0), k = 1, 27), '|' // line(1:nlen) // '|'
  end subroutine row

  function names_text(names, ivmax) result(t)
    character(len=4), intent(in) :: names(:)
    integer, intent(in) :: ivmax
    character(len=4*max(ivmax, 1)) :: t
    integer :: iv
    t = ''
    do iv = 1, ivmax
      t(4*iv-3:4*iv) = names(iv)
    end do
  end function names_text

end program partable_rows
