! Reference layout of the level table written after ZSG_LEVS.IN is read
! (gfortran zsg_table.f90 && ./a.out); test_levels.cpp holds its output.
program t
real :: z(3) = (/0.998, 0.99, 0.96/), h(3) = (/10., 50., 200./)
integer :: k
write(*,'(1x,a,i4)') 'Number of levels: ', 3
write(*,'(1x,a,g15.6)') 'Model top zmdl: ', 5000.
write(*,'(1x,a8,2a15)') ' Level ', ' Height (m AGL)', ' z-sigma (ZSG)  '
do k=1,3
write(*,'(1x,i8,2g15.6)') k, h(k), 1.0-h(k)/5000.
end do
write(*,'(a,i4,a,g15.6)') 'Bad value for height specified for level ',3,' : ',50.
end
